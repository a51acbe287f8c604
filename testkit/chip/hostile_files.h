#pragma once
// Files a hostile chip serves: face images that announce far more pixels than they carry, and
// DG2 files whose structure cannot be parsed. Each is a few hundred bytes at most (the nested
// DG2 excepted), built on the spot.

#include "platform/foundation/bytes.h"

namespace tvx::testkit {

// A greyscale JPEG with arithmetic coding whose data is that of a blank 16 x 16 picture and
// whose frame header announces width x height (16 x 16 gives the honest picture).
Bytes arithmeticCodedJpeg(int width, int height);

// A JPEG 2000 codestream of width x height with `components` 8-bit components in one tile,
// every packet empty (a blank picture).
Bytes blankJpeg2000(int width, int height, int components);

// DG2 with one facial record around `image`, laid out as the chip fixtures' DG2.
Bytes dg2WithImage(ByteView image, bool jpeg2000);

// DG2 whose biometric data block announces 0x7FFFFFFF bytes (length field 84 7F FF FF FF);
// every enclosing length is right.
Bytes dg2WithOversizedBlock(ByteView image);

// DG2 whose content is `depth` templates nested one in the other.
Bytes dg2Nested(int depth);

}  // namespace tvx::testkit

/*
 * Implements a dense array that keeps its shape, row-major strides, element count and a
 * zero-filled byte buffer sized by the element type. The constructor checks and multiplies the
 * dimensions. Every element access goes through a bounds check on the flat index, then copies
 * bytes with `memcpy`. Reads convert the stored type to double, and Float32 takes a direct path in
 * `floatAt`. Writes convert from double, clamping when the type is Int32.
 */
#include "platform/ml/multi_array.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace tvx::platform {

namespace {
// Largest element count accepted (1 GiB of Float64 is far beyond any model tensor).
constexpr std::int64_t kMaxElements = std::int64_t{1} << 27;
}  // namespace

// Example: shape {2, 3, 4} gives count 24 and strides {12, 4, 1}. An empty shape gives count 1 and
// no strides.
MLMultiArray::MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType)
    : shape_(std::move(shape)), dataType_(dataType) {
    count_ = 1;
    for (auto d : shape_) {
        if (d < 0) throw MLMultiArrayError("MLMultiArray: negative dimension");
        // Checked before multiplying, so the running product never passes `kMaxElements` and
        // cannot overflow. A zero dimension skips the check and makes the count zero.
        if (d != 0 && count_ > kMaxElements / d) throw MLMultiArrayError("MLMultiArray: too many elements");
        count_ *= d;
    }
    strides_.assign(shape_.size(), 1);
    // Walks from the last dimension to the first; each stride is the next one times that
    // dimension's size, with zero counted as 1. Shape {2, 0, 3} therefore gets strides {3, 3, 1}.
    for (std::size_t i = shape_.size(); i-- > 1;) strides_[i - 1] = strides_[i] * std::max<std::int64_t>(shape_[i], 1);
    // Every element starts at all-zero bytes.
    storage_.assign(static_cast<std::size_t>(count_) * elementSize(), 0);
}

std::size_t MLMultiArray::elementSize() const noexcept {
    switch (dataType_) {
        case MLMultiArrayDataType::float32: return sizeof(float);
        case MLMultiArrayDataType::float64: return sizeof(double);
        case MLMultiArrayDataType::int32: return sizeof(std::int32_t);
    }
    // Reached only for a value outside the three listed types.
    return sizeof(float);
}

void MLMultiArray::check(std::int64_t index) const {
    if (index < 0 || index >= count_) throw MLMultiArrayError("MLMultiArray: index out of range");
}

double MLMultiArray::doubleAt(std::int64_t index) const {
    check(index);
    const unsigned char* p = storage_.data() + static_cast<std::size_t>(index) * elementSize();
    switch (dataType_) {
        case MLMultiArrayDataType::float32: { float v; std::memcpy(&v, p, sizeof v); return v; }
        case MLMultiArrayDataType::float64: { double v; std::memcpy(&v, p, sizeof v); return v; }
        case MLMultiArrayDataType::int32: { std::int32_t v; std::memcpy(&v, p, sizeof v); return v; }
    }
    return 0;
}

float MLMultiArray::floatAt(std::int64_t index) const {
    // Float32 storage is read directly, with no round trip through double.
    if (dataType_ == MLMultiArrayDataType::float32) {
        check(index);
        float v;
        std::memcpy(&v, storage_.data() + static_cast<std::size_t>(index) * sizeof(float), sizeof v);
        return v;
    }
    return static_cast<float>(doubleAt(index));
}

void MLMultiArray::setValue(std::int64_t index, double value) {
    check(index);
    unsigned char* p = storage_.data() + static_cast<std::size_t>(index) * elementSize();
    switch (dataType_) {
        case MLMultiArrayDataType::float32: { float v = static_cast<float>(value); std::memcpy(p, &v, sizeof v); break; }
        case MLMultiArrayDataType::float64: std::memcpy(p, &value, sizeof value); break;
        case MLMultiArrayDataType::int32: {
            double c = value;
            // Written as a negated `>=` so NaN also fails the test and becomes the Int32 minimum;
            // anything beyond the range is clamped to its end.
            if (!(c >= std::numeric_limits<std::int32_t>::min())) c = std::numeric_limits<std::int32_t>::min();
            if (c > std::numeric_limits<std::int32_t>::max()) c = std::numeric_limits<std::int32_t>::max();
            // The cast truncates toward zero: 3.9 is stored as 3, -2.7 as -2.
            std::int32_t v = static_cast<std::int32_t>(c);
            std::memcpy(p, &v, sizeof v);
            break;
        }
    }
}

float* MLMultiArray::float32Data() noexcept {
    return dataType_ == MLMultiArrayDataType::float32 ? reinterpret_cast<float*>(storage_.data()) : nullptr;
}

const float* MLMultiArray::float32Data() const noexcept {
    return dataType_ == MLMultiArrayDataType::float32 ? reinterpret_cast<const float*>(storage_.data()) : nullptr;
}

// The values must match the count. An empty shape needs exactly one value; a shape with a zero
// dimension needs none, and then the copy is skipped.
MLMultiArray MLMultiArray::float32(std::vector<std::int64_t> shape, const std::vector<float>& values) {
    MLMultiArray a(std::move(shape), MLMultiArrayDataType::float32);
    if (static_cast<std::int64_t>(values.size()) != a.count())
        throw MLMultiArrayError("MLMultiArray: value count does not match the shape");
    if (!values.empty()) std::memcpy(a.float32Data(), values.data(), values.size() * sizeof(float));
    return a;
}

}  // namespace tvx::platform

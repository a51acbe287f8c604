#pragma once
// Multi-dimensional numeric arrays handed to and returned by model runners, and the settings a
// runner is created with.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/error.h"

namespace tvx::platform {

enum class MLMultiArrayDataType { float32, float64, int32 };

// Thrown when an array cannot be made (negative dimension, too many elements) or an index is
// out of range.
class MLMultiArrayError : public tvx::Error {
public:
    using tvx::Error::Error;
};

// A dense row-major array. Elements are stored in the declared type; reading converts.
class MLMultiArray {
public:
    MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType);

    const std::vector<std::int64_t>& shape() const noexcept { return shape_; }
    const std::vector<std::int64_t>& strides() const noexcept { return strides_; }
    MLMultiArrayDataType dataType() const noexcept { return dataType_; }
    // Number of elements (product of the shape; 1 for an empty shape).
    std::int64_t count() const noexcept { return count_; }

    // Element at a flat index, converted to float / double. Throws when out of range.
    float floatAt(std::int64_t index) const;
    double doubleAt(std::int64_t index) const;
    void setValue(std::int64_t index, double value);

    // Direct access to Float32 storage; null for other types.
    float* float32Data() noexcept;
    const float* float32Data() const noexcept;

    // Makes a Float32 array of the given shape holding `values` (which must match its count).
    static MLMultiArray float32(std::vector<std::int64_t> shape, const std::vector<float>& values);

private:
    std::size_t elementSize() const noexcept;
    void check(std::int64_t index) const;

    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    MLMultiArrayDataType dataType_;
    std::int64_t count_ = 1;
    std::vector<unsigned char> storage_;
};

// Which processors a model may run on.
enum class MLComputeUnits { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };

// Settings a runner is created with.
struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
    bool allowLowPrecisionAccumulationOnGPU = false;
};

}  // namespace tvx::platform

#include <gtest/gtest.h>

#include "platform/ml/multi_array.h"

using namespace tvx::platform;

TEST(MLMultiArray, ShapeCountAndRowMajorStrides) {
    MLMultiArray a({1, 224, 224, 3}, MLMultiArrayDataType::float32);
    EXPECT_EQ(a.count(), 224 * 224 * 3);
    EXPECT_EQ(a.strides(), (std::vector<std::int64_t>{224 * 224 * 3, 224 * 3, 3, 1}));
    EXPECT_NE(a.float32Data(), nullptr);
    EXPECT_EQ(a.floatAt(5), 0.0f);
}

TEST(MLMultiArray, ReadsConvertFromEveryStorageType) {
    for (auto type : {MLMultiArrayDataType::float32, MLMultiArrayDataType::float64, MLMultiArrayDataType::int32}) {
        MLMultiArray a({2, 3}, type);
        a.setValue(4, 7.0);
        EXPECT_EQ(a.floatAt(4), 7.0f);
        EXPECT_EQ(a.doubleAt(4), 7.0);
    }
}

TEST(MLMultiArray, RefusesBadShapesAndIndexes) {
    EXPECT_THROW(MLMultiArray({-1, 3}, MLMultiArrayDataType::float32), MLMultiArrayError);
    EXPECT_THROW(MLMultiArray({1 << 20, 1 << 20}, MLMultiArrayDataType::float32), MLMultiArrayError);
    MLMultiArray a({2}, MLMultiArrayDataType::float32);
    EXPECT_THROW(a.floatAt(2), MLMultiArrayError);
    EXPECT_THROW(a.setValue(-1, 0), MLMultiArrayError);
    EXPECT_THROW(MLMultiArray::float32({3}, {1, 2}), MLMultiArrayError);
}

TEST(MLModelConfiguration, DefaultsToAllUnitsWithoutLowPrecision) {
    MLModelConfiguration c;
    EXPECT_EQ(c.computeUnits, MLComputeUnits::all);
    EXPECT_FALSE(c.allowLowPrecisionAccumulationOnGPU);
}

#pragma once
// One service double on loopback for a whole test suite: started before the suite's first test,
// stopped after its last.

#include "testkit/service/service_double.h"

namespace tvx::testing {

template <class Base>
class WithServiceDouble : public Base {
protected:
    static void SetUpTestSuite() { double_ = new testkit::ServiceDouble(); }
    static void TearDownTestSuite() {
        delete double_;
        double_ = nullptr;
    }

    static inline testkit::ServiceDouble* double_ = nullptr;
};

}  // namespace tvx::testing

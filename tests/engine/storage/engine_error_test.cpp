/*
 * Throws an engine error and checks that its code and description arrive unchanged and that what()
 * joins both into one text.
 */
#include "engine/storage/engine_error.h"

#include <gtest/gtest.h>

using namespace zad;

TEST(EngineError, CarriesCodeAndDescription) {
    try {
        RaiseEngineError(115, u"Kunden.dat");
        FAIL();
    } catch (const EZadException& e) {
        // Caught by reference to the base class, the exception keeps its real type, so the cast
        // can reach the code and description.
        const auto* engine = dynamic_cast<const EZadEngine*>(&e);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->Code(), 115);
        EXPECT_EQ(engine->Description(), u"Kunden.dat");
        EXPECT_STREQ(e.what(), "Code = 115, Description = Kunden.dat");
    }
    EXPECT_STREQ(EZadEngine(-7, u"").what(), "Code = -7, Description = ");
}

/*
 * Checks that the text of an exception reaches the handler undamaged, whichever kind was thrown.
 * Each case holds a function that throws and the text expected; one test body runs them all and
 * asks for the text in two ways, from the caught object and from the exception in flight. A last
 * test looks at what() after the message was changed.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace orva {
namespace {

// Adds nothing but a type of its own, to show that a class derived from Error keeps its message
// when caught as std::exception.
class NumberedError : public Error {
public:
    using Error::Error;
};

struct Case {
    const char* name;
    std::function<void()> raise;
    QString expected;
};

class ErrorTextTest : public ::testing::TestWithParam<Case> {};

// Every kind of exception a handler may meet gives its whole text: the message of an Error
// even when it is not ASCII, what() of the standard library's own, a fixed text otherwise.
TEST_P(ErrorTextTest, GivesTheWholeTextOfWhatWasThrown) {
    try {
        GetParam().raise();
        FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
        EXPECT_EQ(errorText(e), GetParam().expected);
        // This takes no argument and relies on the exception being handled right now, so it has to
        // be called inside the catch block.
        EXPECT_EQ(currentErrorText(), GetParam().expected);
    } catch (...) {
        EXPECT_EQ(currentErrorText(), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ErrorTextTest,
    ::testing::Values(Case{"Error", [] { throw Error(QStringLiteral("Müller & Söhne: no space")); },
                           QStringLiteral("Müller & Söhne: no space")},
                      Case{"Subclass", [] { throw NumberedError(QStringLiteral("Fehler ä")); },
                           QStringLiteral("Fehler ä")},
                      Case{"Rewritten",
                           [] {
                               NumberedError e(QStringLiteral("first"));
                               e.setMessage(QStringLiteral("second ß"));
                               // The throw copies e, so the changed message has to survive the
                               // copy as well.
                               throw e;
                           },
                           QStringLiteral("second ß")},
                      Case{"Standard", [] { throw std::bad_alloc(); },
                           QStringLiteral("std::bad_alloc")},
                      Case{"NotAnException", [] { throw 42; }, QStringLiteral("Unknown error")}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ErrorTest, WhatFollowsTheMessage) {
    Error e(QStringLiteral("first"));
    e.setMessage(QStringLiteral("grün"));
    // STREQ compares the characters and not the pointers. Text prepared once in the constructor
    // would still read "first" here.
    EXPECT_STREQ(e.what(), "grün");
}

}  // namespace
}  // namespace orva

/*
 * Checks that a removed XKB action survives being written as a text line and read back, for both
 * record forms, and that a malformed line gives no record. The round-trip test builds records
 * through the two factories, pins their exact text and parses it again; the other test feeds near
 * misses of that text to the same parser. Because the text is compared with literals, a changed
 * field order, width or base shows up even if writing and parsing still agree.
 */
#include <gtest/gtest.h>

#include <string>

// Xlib's macros (None, Bool) clash with the test framework's names, so it comes last.
#include "student/platform/removed_escape_action.hpp"

namespace sonorvale::student {
namespace {

// The braces zero the data bytes, so the action prints as its type, 0c, followed by seven zero
// bytes.
XkbAction terminateAction() {
    XkbAction action{};
    action.type = XkbSA_Terminate;
    return action;
}

TEST(RemovedEscapeAction, ALineGivesBackTheSameRecord) {
    XkbSymInterpretRec interpretation{};
    interpretation.sym = 0x1008fe01;  // XF86Switch_VT_1
    interpretation.flags = 1;
    interpretation.match = 1;
    interpretation.mods = 0xff;
    interpretation.virtual_mod = 0xff;
    // The type is 0x0d; with the two data bytes below and five left at zero, the last word becomes
    // 0d05010000000000.
    interpretation.act.type = XkbSA_SwitchScreen;
    interpretation.act.data[0] = 5;
    interpretation.act.data[1] = 1;
    const auto fromInterpretation = RemovedEscapeAction::interpretation(7, 101, interpretation);
    EXPECT_EQ(fromInterpretation.toLine(),
              "interpretation 7 101 1008fe01 0101ffff 0d05010000000000");
    EXPECT_TRUE(fromInterpretation.sameInterpretation(fromInterpretation.originalInterpretation()));
    const auto fromKey = RemovedEscapeAction::keyAction(12, 22, 4, 0xfed5, terminateAction());
    EXPECT_EQ(fromKey.toLine(), "key 12 22 4 fed5 0c00000000000000");

    for (const auto& removed : {fromInterpretation, fromKey}) {
        const auto parsed = RemovedEscapeAction::fromLine(removed.toLine());
        ASSERT_TRUE(parsed) << removed.toLine();
        EXPECT_EQ(*parsed, removed);
    }
}

TEST(RemovedEscapeAction, AnythingElseIsNoRecord) {
    // The key lines vary the valid `key 12 22 4 fed5 0c00000000000000`. Its action word must have
    // exactly 16 digits, so 14 and 18 both fail.
    for (const char* line : {
             "", "key",
             "key 12 22 4 fed5",                                       // no action
             "key 12 22 4 fed5 0c000000000000",                        // short action
             "key 12 22 4 fed5 0c0000000000000000",                    // long action
             "key 12 22 4 fed5 0c00000000000zz0",                      // not hexadecimal
             "key -1 22 4 fed5 0c00000000000000",                      // negative device
             "key 12 22 4 fed5 0c00000000000000 x",                    // more words
             "key 12  22 4 fed5 0c00000000000000",                     // empty word
             "key 12 22 4 fed5 0c00000000000000 ",                     // trailing space
             "interpretation 7 101 1008fe01 0101ff 0d05010000000000",  // short matching
             "lock 7 101 1008fe01 0101ffff 0d05010000000000",
             "key 99999999999 22 4 fed5 0c00000000000000",  // out of range
         })
        EXPECT_FALSE(RemovedEscapeAction::fromLine(line)) << line;
}

}  // namespace
}  // namespace sonorvale::student

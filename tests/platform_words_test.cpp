/*
 * Runs one table of desktop wordings through two tests: the Mac texts are compared character by
 * character, the Linux ones only have to be non-empty and different from the Mac's. The table
 * holds the address of each function, so both sets are compiled and linked wherever the tests are
 * built. A new word is covered only once it has a row here.
 */
#include "text/PlatformWords.h"

#include <gtest/gtest.h>

namespace {

using Word = QString (*)();

// Every desktop word, in both desktops' words: a word missing from either does not build here,
// whichever platform this is. The Mac's texts are checked exactly, since no Mac builds them.
struct Row {
    // Used only in the failure trace, to tell which row went wrong.
    const char* word;
    Word mac;
    Word linux_;
    const char16_t* macText;
};

const Row rows[] = {
    {"copiedHere", PlatformWords::Mac::copiedHere, PlatformWords::Linux::copiedHere,
     u"Copied on this Mac."},
    {"copyRefused", PlatformWords::Mac::copyRefused, PlatformWords::Linux::copyRefused,
     u"Not copied: this Mac\u2019s clipboard did not take the text."},
    {"clipboardStaysHere", PlatformWords::Mac::clipboardStaysHere,
     PlatformWords::Linux::clipboardStaysHere, u"clipboard stays on this Mac"},
    {"dragOriginalsHint", PlatformWords::Mac::dragOriginalsHint,
     PlatformWords::Linux::dragOriginalsHint, u"Drag originals to Finder or another app"},
    {"revealAction", PlatformWords::Mac::revealAction, PlatformWords::Linux::revealAction,
     u"Show in Finder"},
    {"sendClipboardAction", PlatformWords::Mac::sendClipboardAction,
     PlatformWords::Linux::sendClipboardAction, u"Send Mac clipboard to phone"},
    {"sharingAdvice", PlatformWords::Mac::sharingAdvice, PlatformWords::Linux::sharingAdvice,
     u"Open Orrila on Android and start sharing.\nUse the same Wi-Fi, with Local Network access "
     u"allowed on this Mac."},
    {"discoveryFailed", PlatformWords::Mac::discoveryFailed, PlatformWords::Linux::discoveryFailed,
     u"Local discovery failed. Allow Local Network access in System Settings."},
};

TEST(PlatformWords, TheMacWordsAreExactlyTheMacsTexts) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(row.mac().toStdU16String(), std::u16string(row.macText));
    }
}

TEST(PlatformWords, EachDesktopHasWordsOfItsOwn) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_FALSE(row.linux_().isEmpty());
        // Catches a Mac text copied over to Linux unchanged, which the check for non-empty text
        // would let pass.
        EXPECT_NE(row.mac(), row.linux_());
    }
}

} // namespace

// The search form and the all-words match: width and case forms count as one.
#include "search/match.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace {

struct MatchCase {
    const char* name;
    const char* query;
    const char* title;
    const char* remarks;
    bool found;
};

const MatchCase kCases[] = {
    {"FullWidthLatinFindsAscii", "ＡＢＣ", "abc会議", " ", true},
    {"AsciiFindsFullWidthLatin", "abc", "ＡＢＣ会議", " ", true},
    {"HalfWidthKanaFindsFullWidth", "ｶﾞｲﾄﾞ", "観光ガイド", " ", true},
    {"FullWidthKanaFindsHalfWidth", "ガイド", "観光ｶﾞｲﾄﾞ", " ", true},
    {"CaseIgnored", "DENTIST", "Dentist 田中", " ", true},
    {"FullWidthDigitsFindAscii", "１０時", "10時から", " ", true},
    {"FoldingBeyondAscii", "МОСКВА", "出張 Москва", " ", true},
    {"FullWidthCapitalsFindSmall", "ｄｅｎｔｉｓｔ", "DENTIST", " ", true},
    {"WordInRemarks", "保険証", "歯医者", "保険証を持参", true},
    {"AllWordsAcrossTitleAndRemarks", "歯医者 保険証", "歯医者", "保険証を持参", true},
    {"FullWidthSpaceSeparatesWords", "歯医者　保険証", "歯医者", "保険証を持参", true},
    {"OneWordMissing", "歯医者 診察券", "歯医者", "保険証を持参", false},
    {"NoMatch", "眼科", "歯医者", " ", false},
    {"HiraganaIsNotKatakana", "がいど", "ガイド", " ", false},
    {"WordsDoNotJoinTitleAndRemarks", "者保", "歯医者", "保険証", false},
};

TEST(MatchTest, FindsByWidthAndCaseFoldedWords) {
    for (const MatchCase& c : kCases) {
        std::vector<std::string> words;
        for (const QString& w : search::searchWords(QString::fromUtf8(c.query)))
            words.push_back(w.toStdString());
        EXPECT_EQ(search::matchesAllUtf8(words, c.title, c.remarks), c.found) << c.name;
    }
}

TEST(MatchTest, WhiteSpaceOnlyHasNoWords) {
    EXPECT_TRUE(search::searchWords(QStringLiteral(" \t　 ")).isEmpty());
    EXPECT_EQ(search::searchWords(QStringLiteral("  Ａ  b ")),
              QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

}  // namespace

namespace {

// The byte-wise folding is a shortcut of searchForm: for every character of the Basic
// Multilingual Plane, between letters of both cases (a text folding changes) and between small
// letters (one it may leave as it is, and whose own bytes are then its form), both must give
// the same bytes, also for the same text matched as a title.
TEST(MatchTest, Utf8FormEqualsSearchFormForEveryCharacter) {
    std::string out;
    int differing = 0;
    for (const char* edges : {"AbZ", "abz"}) {
        for (char32_t c = 1; c <= 0xFFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const QString e = QString::fromLatin1(edges);
            const QString text = e.left(2) + QString::fromUcs4(&c, 1) + e.right(1);
            const QByteArray utf8 = text.toUtf8();
            const std::string_view view(utf8.constData(), utf8.size());
            search::searchFormUtf8(view, out);
            const QByteArray form = search::searchForm(text).toUtf8();
            if ((QByteArray::fromStdString(out) != form ||
                 !search::matchesAllUtf8({form.toStdString()}, view, " ")) &&
                ++differing < 5)
                ADD_FAILURE() << edges << " U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace

namespace {

// Sound marks compose with the kana before them: every kana of either width followed by
// either mark of either width, folded byte-wise and by searchForm, gives the same bytes.
TEST(MatchTest, Utf8FormEqualsSearchFormForKanaWithSoundMarks) {
    const char32_t marks[] = {0xFF9E, 0xFF9F, 0x3099, 0x309A, 0x309B, 0x309C};
    std::string out;
    int differing = 0;
    for (char32_t base = 0x3041; base <= 0xFF9F; ++base) {
        if (base == 0x30FF + 1) base = 0xFF61;
        for (const char32_t mark : marks) {
            const char32_t pair[] = {base, mark, base, U'x'};
            const QString text = QString::fromUcs4(pair, 4);
            const QByteArray utf8 = text.toUtf8();
            search::searchFormUtf8(std::string_view(utf8.constData(), utf8.size()), out);
            if (QByteArray::fromStdString(out) != search::searchForm(text).toUtf8() &&
                ++differing < 5)
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(base) << " U+"
                              << static_cast<unsigned>(mark);
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace

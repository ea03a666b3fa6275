// Matching a search text against an appointment's words, the way a user reads them: letter
// case and the full-width and half-width forms of a character count as the same.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// `text` in its search form: Unicode NFKC, then case folding ("ＡＢＣ" and "Abc" give "abc",
// "ｶﾞｲﾄﾞ" gives "ガイド").
QString searchForm(const QString& text);

// The words of a search text in their search form, split at runs of white space (a
// full-width space included). Empty for a text of white space only.
QStringList searchWords(const QString& query);

// The search form over UTF-8, as the engine hands texts out: `out` becomes the UTF-8 of the
// search form of `utf8`. Texts made only of ASCII, kana and the common ideographs (which NFKC and
// folding leave as they are, capitals apart) are folded byte by byte; any other text goes
// through searchForm.
void searchFormUtf8(std::string_view utf8, std::string& out);

// True when every word (in search form, UTF-8) occurs in the search form of `title` or of
// `remarks`; true for no words.
bool matchesAllUtf8(const std::vector<std::string>& words, std::string_view title,
                    std::string_view remarks);

}  // namespace search

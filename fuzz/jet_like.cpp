// Jet LIKE over any pattern and text, checked against a plain table of matches.
#include <vector>

#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "store/database.h"

namespace fuzz {

namespace {

bool oneMatches(QChar p, QChar t) {
    if (p == QLatin1Char('?')) return true;
    if (p == QLatin1Char('#')) return t >= QLatin1Char('0') && t <= QLatin1Char('9');
    return p.toCaseFolded() == t.toCaseFolded();
}

// match[i][j]: the first i pattern characters match the first j text characters.
bool reference(const QString& p, const QString& t) {
    const auto n = static_cast<std::size_t>(t.size());
    std::vector<std::vector<char>> match(static_cast<std::size_t>(p.size()) + 1,
                                         std::vector<char>(n + 1, 0));
    match[0][0] = 1;
    for (qsizetype i = 1; i <= p.size(); ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const QChar pc = p[i - 1];
        for (std::size_t j = 0; j <= n; ++j) {
            if (pc == QLatin1Char('*'))
                match[ui][j] = match[ui - 1][j] || (j > 0 && match[ui][j - 1]);
            else
                match[ui][j] = j > 0 && match[ui - 1][j - 1] &&
                               oneMatches(pc, t[static_cast<qsizetype>(j - 1)]);
        }
    }
    return match[static_cast<std::size_t>(p.size())][n];
}

}  // namespace

bool jetLike(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype cut = bytes.indexOf('\0');
    const QString pattern = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QString text = cut < 0 ? QString() : QString::fromUtf8(bytes.mid(cut + 1));
    const bool got = store::jetLike(pattern, text);
    // The table costs pattern x text; long inputs only show that the matcher ends.
    if (pattern.size() * (text.size() + 1) <= 1 << 16)
        check(got == reference(pattern, text), "LIKE agrees with the table of matches");
    return got;
}

}  // namespace fuzz

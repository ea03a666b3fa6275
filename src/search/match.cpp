// The search form of a text and the all-words match.
#include "search/match.h"

#include <QRegularExpression>
#include <optional>

namespace search {

namespace {

// Nothing changes under NFKC and case folding for ASCII but the capitals, and most titles
// are ASCII in part; this skips Qt's normalisation for them.
bool isAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

}  // namespace

QString searchForm(const QString& text) {
    if (isAscii(text)) return text.toLower();
    // Folding can produce a text that NFKC would change again (a folded ligature); a second
    // normalisation keeps the form stable, so the same words always compare equal.
    return text.normalized(QString::NormalizationForm_KC)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_KC);
}

QStringList searchWords(const QString& query) {
    static const QRegularExpression kSpace(QStringLiteral("\\s+"));
    return searchForm(query).split(kSpace, Qt::SkipEmptyParts);
}

namespace {

// Code points that NFKC and case folding keep unchanged: the Japanese punctuation and
// brackets, hiragana, katakana and the unified ideographs. Left out on purpose: the
// ideographic space (NFKC makes it a space), the spacing sound marks U+309B and U+309C, the
// katakana digraph U+30FF and everything of the full-width and half-width forms.
bool keptAsIs(char32_t c) {
    return (c >= 0x3001 && c <= 0x3002) || (c >= 0x3005 && c <= 0x3007) ||
           (c >= 0x300C && c <= 0x3011) || (c >= 0x3041 && c <= 0x3096) ||
           (c >= 0x309D && c <= 0x309E) || (c >= 0x30A1 && c <= 0x30FE) ||
           (c >= 0x4E00 && c <= 0x9FFF);
}

void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The half-width katakana U+FF61 to U+FF9D as NFKC gives them, alone and followed by the
// half-width voiced or semi-voiced sound mark (0 where the pair does not compose). Taken
// from Qt's own normalisation once, so the shortcut cannot disagree with it.
struct HalfWidthKana {
    char32_t alone[0x3D] = {};
    char32_t voiced[0x3D][2] = {};
    HalfWidthKana() {
        for (char32_t c = 0xFF61; c <= 0xFF9D; ++c) {
            const QString one = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KC);
            alone[c - 0xFF61] = one.size() == 1 ? one.at(0).unicode() : 0;
            for (int m = 0; m < 2; ++m) {
                const char32_t pair[2] = {c, char32_t(0xFF9E + m)};
                const QString two =
                    QString::fromUcs4(pair, 2).normalized(QString::NormalizationForm_KC);
                voiced[c - 0xFF61][m] = two.size() == 1 ? two.at(0).unicode() : 0;
            }
        }
    }
};

// The search form of `utf8`, or nothing at the first character whose form needs the full
// normalisation. Handled here: ASCII, the characters that stay as they are, the ideographic
// space, full-width ASCII and the half-width katakana. Most of a title is left as it stands,
// so the unchanged stretches are copied whole, and a text that nothing changes is given back
// as itself, `buffer` untouched.
std::optional<std::string_view> foldSimple(std::string_view utf8, std::string& buffer) {
    static const HalfWidthKana kana;
    const auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    const auto decode = [&utf8](std::size_t i, char32_t& c) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if ((b & 0xF0) != 0xE0 || i + 2 >= utf8.size()) return false;
        const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
        const auto b2 = static_cast<unsigned char>(utf8[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return false;
        c = (char32_t(b & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
        return c >= 0x800;
    };
    bool changed = false;
    std::size_t kept = 0;  // the bytes before this are in `buffer` once anything changed
    // Copies what is left as it stands up to `at`, before a changed character is appended.
    const auto change = [&](std::size_t at) {
        if (!changed) {
            buffer.clear();
            buffer.reserve(utf8.size());
            changed = true;
        }
        buffer.append(utf8.substr(kept, at - kept));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            if (b >= 'A' && b <= 'Z') {
                change(i);
                buffer.push_back(static_cast<char>(lower(b)));
                kept = i + 1;
            }
            ++i;
            continue;
        }
        char32_t c = 0;
        if (!decode(i, c)) return std::nullopt;
        const std::size_t at = i;
        i += 3;
        if (keptAsIs(c)) continue;
        if (c == 0x3000) {
            change(at);
            buffer.push_back(' ');
        } else if (c >= 0xFF01 && c <= 0xFF5E) {
            change(at);
            buffer.push_back(static_cast<char>(lower(c - 0xFEE0)));
        } else if (c >= 0xFF61 && c <= 0xFF9D && kana.alone[c - 0xFF61]) {
            char32_t mark = 0;
            if (i < utf8.size() && decode(i, mark) && (mark == 0xFF9E || mark == 0xFF9F)) {
                const char32_t composed = kana.voiced[c - 0xFF61][mark - 0xFF9E];
                if (!composed) return std::nullopt;
                change(at);
                appendUtf8(composed, buffer);
                i += 3;
            } else {
                change(at);
                appendUtf8(kana.alone[c - 0xFF61], buffer);
            }
        } else {
            return std::nullopt;
        }
        kept = i;
    }
    if (!changed) return utf8;
    buffer.append(utf8.substr(kept));
    return std::string_view(buffer);
}

// The search form of `utf8`: itself, or the form made in `buffer`.
std::string_view searchFormView(std::string_view utf8, std::string& buffer) {
    if (const auto folded = foldSimple(utf8, buffer)) return *folded;
    const QByteArray folded =
        searchForm(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))).toUtf8();
    buffer.assign(folded.constData(), static_cast<std::size_t>(folded.size()));
    return buffer;
}

}  // namespace

void searchFormUtf8(std::string_view utf8, std::string& out) {
    const std::string_view form = searchFormView(utf8, out);
    if (form.data() != out.data()) out.assign(form);
}

bool matchesAllUtf8(const std::vector<std::string>& words, std::string_view title,
                    std::string_view remarks) {
    if (words.empty()) return true;
    // Per thread, so the buffers are reused from row to row without a lock.
    thread_local std::string t, r;
    const std::string_view titleForm = searchFormView(title, t);
    const std::string_view remarksForm = searchFormView(remarks, r);
    for (const std::string& w : words)
        if (titleForm.find(w) == std::string_view::npos &&
            remarksForm.find(w) == std::string_view::npos)
            return false;
    return true;
}

}  // namespace search

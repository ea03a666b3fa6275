// The reader's output form: a QDataStream of a magic text and the rows of each table.
#include "store/jet/tables.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringDecoder>

namespace store::jet {

namespace {

const char kStreamMagic[] = "kromo-jetread 1";
// The texts of Database::open, so that a refused Jet file fails exactly as any other file.
const char* const kNoDatabase = "not a database, or a wrong password";

using Rows = std::vector<Params>;

std::optional<QString> fromUtf8(const char* p, int n) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(QByteArrayView(p, n));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

void encodeRows(QDataStream& out, const CarriedTable& wanted, const Rows& rows) {
    out << static_cast<quint64>(rows.size());
    for (const Params& row : rows) {
        if (row.size() != wanted.columns.size()) throw Error(kNoDatabase);
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (static_cast<int>(c) == wanted.idColumn)
                out << std::get<qint64>(row[c]);
            else
                out << std::get<QString>(row[c]).toUtf8();
        }
    }
}

// The rows of one table from the reader's output; nothing when the output breaks its form.
std::optional<Rows> decodeRows(QDataStream& in, const CarriedTable& wanted) {
    quint64 count = 0;
    in >> count;
    Rows rows;
    for (quint64 r = 0; r < count && in.status() == QDataStream::Ok; ++r) {
        Params row;
        row.reserve(wanted.columns.size());
        for (std::size_t c = 0; c < wanted.columns.size(); ++c) {
            if (static_cast<int>(c) == wanted.idColumn) {
                qint64 id = 0;
                in >> id;
                row.emplace_back(id);
            } else {
                QByteArray utf8;
                in >> utf8;
                auto text = fromUtf8(utf8.constData(), static_cast<int>(utf8.size()));
                if (!text) return std::nullopt;
                row.emplace_back(std::move(*text));
            }
        }
        rows.push_back(std::move(row));
    }
    if (in.status() != QDataStream::Ok) return std::nullopt;
    return rows;
}

}  // namespace

const CarriedTable kDays{"日付", {"ID", "日付", "曜日", "色"}, 0};
const CarriedTable kSchedule{
    "スケジュール", {"ID", "日付", "開始時間", "終了時間", "スケジュール", "備考", "フラグ"}, 0};
const CarriedTable kParam{"パラム", {"項目", "値"}, -1};

std::optional<Tables> decodeTables(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    QByteArray magic;
    in >> magic;
    if (in.status() != QDataStream::Ok || magic != QByteArray(kStreamMagic)) return std::nullopt;
    Tables t;
    auto days = decodeRows(in, kDays);
    if (!days) return std::nullopt;
    auto schedule = decodeRows(in, kSchedule);
    if (!schedule) return std::nullopt;
    auto param = decodeRows(in, kParam);
    if (!param || !in.atEnd()) return std::nullopt;
    t.days = std::move(*days);
    t.schedule = std::move(*schedule);
    t.param = std::move(*param);
    return t;
}

QByteArray encodeTables(const Tables& tables) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << QByteArray(kStreamMagic);
    encodeRows(out, kDays, tables.days);
    encodeRows(out, kSchedule, tables.schedule);
    encodeRows(out, kParam, tables.param);
    return bytes;
}

}  // namespace store::jet

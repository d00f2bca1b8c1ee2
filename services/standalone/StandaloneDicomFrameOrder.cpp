// Reads the frames on the connection's own SQLite handle: the Qt driver links the same
// system libsqlite3 as this library, and the rows go straight from UTF-8 into QString.
#include "services/standalone/StandaloneDicomFrameOrder.h"
#include "services/standalone/StandaloneDicomDatabaseSupport.h"

#include <QByteArrayView>
#include <QDebug>
#include <QHash>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace services::standalone::detail {

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QSqlDriver* driver = db.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

namespace {

const char kFrameQueryFailed[] = "单机 DICOM Frame 查询失败";

// Instances of the library in display order, each with the integer its number sorts by
// (NULL when the instance has no number).
const char kInstancesInDisplayOrder[] =
    "SELECT series_instance_uid, CAST(instance_number AS INTEGER), sop_instance_uid FROM standalone_instances "
    "ORDER BY series_instance_uid, CAST(instance_number AS INTEGER), sop_instance_uid";
// Frames grouped by instance, each instance's frames in display order.
const char kFramesByInstance[] = "SELECT sop_instance_uid, image_id FROM standalone_frames ORDER BY sop_instance_uid, "
                                 "sort_index, image_id";
// One series whose instances share a number: their frames interleave by frame number.
const char kFramesOfSeries[] =
    "SELECT f.image_id FROM standalone_frames f JOIN standalone_instances i ON i.sop_instance_uid = "
    "f.sop_instance_uid WHERE i.series_instance_uid = ? ORDER BY CAST(i.instance_number AS INTEGER), f.sort_index, "
    "f.image_id";

class Statement {
public:
    Statement(sqlite3* db, const char* sql)
        : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            error_ = errorText("Unable to execute statement");
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return statement_ != nullptr; }
    // True for a row; false at the end or on an error (then error() is set).
    bool next()
    {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) error_ = errorText("Unable to fetch row");
        return false;
    }
    bool bindText(std::string_view text)
    {
        sqlite3_reset(statement_);
        error_.clear();
        if (sqlite3_bind_text(statement_, 1, text.data(), int(text.size()), SQLITE_STATIC) == SQLITE_OK) return true;
        error_ = errorText("Unable to bind parameters");
        return false;
    }
    const QString& error() const { return error_; }

    // Column bytes of the current row, valid until the next step; NULL gives an empty view.
    std::string_view text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return data ? std::string_view(data, size_t(sqlite3_column_bytes(statement_, column))) : std::string_view();
    }
    // The column as a QString: NULL gives a null text.
    QString string(int column) const
    {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return QString();
        const std::string_view bytes = text(column);
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    }
    bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    sqlite3_int64 integer(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    // Worded as the Qt driver words its errors: the database's message, then the step.
    QString errorText(const char* step) const
    {
        return QString::fromUtf8(sqlite3_errmsg(db_)) + u' ' + QLatin1String(step);
    }

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    QString error_;
};

// One read snapshot for all the statements, unless the caller's transaction already holds one.
class ReadSnapshot {
public:
    explicit ReadSnapshot(sqlite3* db)
        : db_(db)
        , own_(sqlite3_get_autocommit(db) != 0 && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
    {
    }
    ~ReadSnapshot()
    {
        if (own_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    sqlite3* db_;
    bool own_;
};

// An instance of a listed series, in display order.
struct InstanceSlot {
    size_t sopOffset;
    size_t sopSize;
    QStringList* imageIds;
    qsizetype firstFrame = 0;
    qsizetype frameCount = 0;
};

// A series read on its own: its UID's bytes and its list.
struct ExactSeries {
    std::string uid;
    QStringList* imageIds;
};

bool failed(const QString& reason)
{
    qWarning() << kFrameQueryFailed << "reason=" << reason;
    return false;
}

} // namespace

bool appendLibraryFramesInDisplayOrder(const QSqlDatabase& db, const SeriesImageIdTarget& target)
{
    sqlite3* handle = sqliteHandle(db);
    if (!handle) return failed(QStringLiteral("no SQLite handle on the connection"));
    const ReadSnapshot snapshot(handle);

    // Instances of the listed series in display order; a series where two instances share a
    // number is read on its own below, since its frames interleave across instances.
    std::string sops;
    std::vector<InstanceSlot> listed;
    std::vector<ExactSeries> exactSeries;
    {
        Statement instances(handle, kInstancesInDisplayOrder);
        if (!instances.prepared()) return failed(instances.error());
        bool started = false;
        std::string currentSeries;
        QStringList* seriesIds = nullptr;
        size_t seriesFirstSlot = 0;
        bool previousNull = false;
        sqlite3_int64 previousNumber = 0;
        while (instances.next()) {
            const std::string_view series = instances.text(0);
            const bool numberNull = instances.isNull(1);
            const sqlite3_int64 number = instances.integer(1);
            if (!started || series != currentSeries) {
                started = true;
                currentSeries.assign(series);
                seriesIds = target(QString::fromUtf8(series.data(), qsizetype(series.size())));
                seriesFirstSlot = listed.size();
            } else if (seriesIds && numberNull == previousNull && (numberNull || number == previousNumber)) {
                exactSeries.push_back({currentSeries, seriesIds});
                listed.resize(seriesFirstSlot);
                seriesIds = nullptr;
            }
            previousNull = numberNull;
            previousNumber = number;
            if (!seriesIds) continue;
            const std::string_view sop = instances.text(2);
            listed.push_back({sops.size(), sop.size(), seriesIds});
            sops.append(sop);
        }
        if (!instances.error().isEmpty()) return failed(instances.error());
    }

    QHash<QByteArrayView, size_t> slotOfSop;
    slotOfSop.reserve(qsizetype(listed.size()));
    for (size_t i = 0; i < listed.size(); ++i) {
        slotOfSop.emplace(QByteArrayView(sops.data() + listed[i].sopOffset, qsizetype(listed[i].sopSize)), i);
    }

    // Frames arrive grouped by instance: each instance is looked up once.
    QStringList frameIds;
    {
        Statement frames(handle, kFramesByInstance);
        if (!frames.prepared()) return failed(frames.error());
        bool started = false;
        std::string currentSop;
        InstanceSlot* slot = nullptr;
        while (frames.next()) {
            const std::string_view sop = frames.text(0);
            if (!started || sop != currentSop) {
                started = true;
                currentSop.assign(sop);
                const auto found = slotOfSop.constFind(QByteArrayView(currentSop.data(), qsizetype(currentSop.size())));
                slot = found == slotOfSop.cend() ? nullptr : &listed[found.value()];
                if (slot) slot->firstFrame = frameIds.size();
            }
            if (!slot) continue;
            frameIds.append(frames.string(1));
            ++slot->frameCount;
        }
        if (!frames.error().isEmpty()) return failed(frames.error());
    }

    // Instances of one series are adjacent: reserve each list once, then move the ids in.
    for (size_t first = 0; first < listed.size();) {
        QStringList* ids = listed[first].imageIds;
        size_t end = first;
        qsizetype count = 0;
        for (; end < listed.size() && listed[end].imageIds == ids; ++end) count += listed[end].frameCount;
        ids->reserve(ids->size() + count);
        for (size_t i = first; i < end; ++i) {
            for (qsizetype frame = 0; frame < listed[i].frameCount; ++frame) {
                ids->append(std::move(frameIds[listed[i].firstFrame + frame]));
            }
        }
        first = end;
    }

    if (exactSeries.empty()) return true;
    Statement series(handle, kFramesOfSeries);
    for (const ExactSeries& exact : exactSeries) {
        if (series.prepared() && series.bindText(exact.uid)) {
            while (series.next()) exact.imageIds->append(series.string(0));
        }
        if (!series.error().isEmpty()) {
            qWarning() << kFrameQueryFailed << "reason=" << series.error();
            exact.imageIds->clear();
        }
    }
    return true;
}

} // namespace services::standalone::detail

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomDatabaseSupport.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSqlError>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <optional>

namespace services::standalone {

namespace {

const QString kConnectionPrefix = QStringLiteral("standalone-dicom-library");
const QString kDatabaseFileName = QStringLiteral("standalone_dicom_library.sqlite");
// The managed store that the import service keeps beside the library file.
const QString kManagedStoreFolderName = QStringLiteral("managed-dicom");
const QString kReadOnlyOptions = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
// A look at the library waits this long for a lock another connection holds; looks go on for
// this long while the files keep changing under them, a little apart; a verdict that the file
// is damaged is looked at again after a pause.
constexpr int kLookBusyTimeoutMs = 2000;
constexpr qint64 kLookPatienceMs = 5000;
constexpr unsigned long kLookRetryDelayMs = 10;
constexpr unsigned long kSecondLookDelayMs = 50;

// The tables every library has, and those a library made by an earlier version may lack.
const char* const kCoreTables[] = {"standalone_studies", "standalone_series", "standalone_instances",
                                   "standalone_frames"};
const char* const kSideTables[] = {"standalone_measurements", "standalone_measurement_points",
                                   "standalone_series_notes", "standalone_segmentations"};

const QString kCreateStudies = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS standalone_studies (study_instance_uid TEXT PRIMARY KEY,patient_name TEXT,"
    "patient_id TEXT,study_description TEXT,study_date TEXT,study_time TEXT)");
const QString kCreateSeries = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS standalone_series (series_instance_uid TEXT PRIMARY KEY,study_instance_uid TEXT "
    "NOT NULL,frame_of_reference_uid TEXT,modality TEXT,series_number TEXT,series_description TEXT,series_date "
    "TEXT,series_time TEXT)");
const QString kCreateInstances = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS standalone_instances (sop_instance_uid TEXT PRIMARY KEY,series_instance_uid TEXT "
    "NOT NULL,sop_class_uid TEXT,instance_number TEXT,number_of_frames INTEGER NOT NULL,file_path TEXT NOT "
    "NULL,file_uri TEXT NOT NULL,transfer_syntax_uid TEXT)");
const QString kCreateFrames = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS standalone_frames (image_id TEXT PRIMARY KEY,sop_instance_uid TEXT NOT "
    "NULL,frame_number INTEGER NOT NULL,sort_index INTEGER NOT NULL)");
const QString kCreateMeasurements = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS standalone_measurements (id TEXT PRIMARY KEY,study_instance_uid "
    "TEXT,series_instance_uid TEXT,frame_of_reference_uid TEXT,referenced_image_id TEXT NOT NULL,tool_name TEXT "
    "NOT NULL,label TEXT,note TEXT,contour_closed INTEGER NOT NULL DEFAULT 0,cached_stat_json TEXT,created_at "
    "TEXT NOT NULL,updated_at TEXT NOT NULL)");
const QString kCreateMeasurementPoints = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS standalone_measurement_points (record_id TEXT NOT NULL,point_index INTEGER NOT "
    "NULL,x REAL NOT NULL,y REAL NOT NULL,z REAL NOT NULL,PRIMARY KEY(record_id, point_index))");
const QString kCreateSeriesNotes = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS standalone_series_notes (series_instance_uid TEXT PRIMARY KEY,study_instance_uid "
    "TEXT,note_text TEXT NOT NULL,created_at TEXT NOT NULL,updated_at TEXT NOT NULL)");
const QString kCreateSegmentations = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS standalone_segmentations (segmentation_id TEXT PRIMARY KEY,study_instance_uid "
    "TEXT,series_instance_uid TEXT NOT NULL,label TEXT,segment_list_json TEXT NOT NULL,active_segment_index "
    "INTEGER NOT NULL DEFAULT 1,visible INTEGER NOT NULL DEFAULT 1,labelmap_path TEXT,created_at TEXT NOT "
    "NULL,updated_at TEXT NOT NULL)");

const QString kIndexSeriesStudy = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_series_study ON standalone_series(study_instance_uid)");
const QString kIndexInstancesSeries = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_instances_series ON standalone_instances(series_instance_uid)");
const QString kIndexFramesInstance = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_frames_instance ON standalone_frames(sop_instance_uid)");
// The study list reads every frame of the library in display order from these two alone,
// without a sort and without touching the wide instance rows.
const QString kIndexInstancesDisplayOrder = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_instances_display_order ON standalone_instances(series_instance_uid, "
    "CAST(instance_number AS INTEGER), sop_instance_uid)");
const QString kIndexFramesDisplayOrder = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_frames_display_order ON standalone_frames(sop_instance_uid, "
    "sort_index, image_id)");
const QString kIndexMeasurementsImage = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_measurements_image ON standalone_measurements(referenced_image_id)");
const QString kIndexMeasurementsSeries = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_measurements_series ON standalone_measurements(series_instance_uid)");
const QString kIndexMeasurementPointsRecord = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_measurement_points_record ON "
    "standalone_measurement_points(record_id)");
const QString kIndexSeriesNotesStudy = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_series_notes_study ON standalone_series_notes(study_instance_uid)");
const QString kIndexSegmentationsSeries = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_segmentations_series ON "
    "standalone_segmentations(series_instance_uid)");
const QString kIndexSegmentationsStudy = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_standalone_segmentations_study ON standalone_segmentations(study_instance_uid)");

// The calling thread's connection. Thread identifiers are reused by the system once a
// thread has ended, so the name also carries a serial that is never handed out twice,
// and the connection leaves the registry when its thread finishes.
struct ThreadConnection {
    QString name;
    bool registered = false;
    QString openedPath; // the library file the open connection was opened on
    StandaloneDicomDatabase::FileIdentity openedFile;
    bool openedReadOnly = false;
    // Schema routines that ran to the end on this connection, with the schema version they
    // left. Any later schema change (by this or another connection) makes them run again.
    QHash<const void*, qint64> verifiedSchema;

    ~ThreadConnection()
    {
        if (registered && QSqlDatabase::contains(name)) {
            QSqlDatabase::removeDatabase(name);
        }
    }
};

thread_local ThreadConnection threadConnection;
std::atomic<quint64> nextConnectionSerial{1};

bool isPlainIdentifier(const QString& text)
{
    if (text.isEmpty()) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

// "PRAGMA table_info" of a schema table; true when it ran.
bool readTableInfo(QSqlQuery& query, const QString& table)
{
    if (!isPlainIdentifier(table)) return false;
    return query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
}

// Identifies the core routine (createTables) among the schema routines.
const char kCoreSchemaKey = 0;

// SQLite's schema cookie: it changes with every CREATE, DROP or ALTER by any connection.
std::optional<qint64> schemaVersion(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA schema_version")) || !query.next()) return std::nullopt;
    return query.value(0).toLongLong();
}

bool schemaIsVerified(const QSqlDatabase& db, const void* routine)
{
    const auto found = threadConnection.verifiedSchema.constFind(routine);
    if (found == threadConnection.verifiedSchema.constEnd()) return false;
    const std::optional<qint64> version = schemaVersion(db);
    return version && *version == found.value();
}

void rememberVerifiedSchema(const QSqlDatabase& db, std::initializer_list<const void*> routines)
{
    const std::optional<qint64> version = schemaVersion(db);
    if (!version) return;
    for (const void* routine : routines) threadConnection.verifiedSchema.insert(routine, *version);
}

// Connection settings of the library: write-ahead logging with normal sync keeps the file
// consistent after a crash or kill and needs no sync per transaction; a larger page cache
// holds a large library's study list; deleted rows are overwritten with zeros, so nothing of
// a deleted patient stays readable in free space.
void configureConnection(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    for (const char* statement : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA cache_size=-16384",
                                  "PRAGMA secure_delete=ON"}) {
        if (!query.exec(QString::fromLatin1(statement))) {
            qWarning() << "单机 DICOM 数据库连接设置失败" << "reason=" << query.lastError().text() << "statement="
                       << statement;
        }
        query.finish();
    }
}

int primaryErrorCode(const QSqlQuery& query)
{
    return query.lastError().nativeErrorCode().toInt() & 0xFF;
}

// The side files of the library file and the file itself as one look found them.
struct FileState {
    bool log = false;
    bool sharedMemory = false;
    qint64 logSize = 0;
    StandaloneDicomDatabase::FileIdentity file;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
};

FileState fileStateOf(const QString& path)
{
    FileState state;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        state.file = {true, quint64(info.st_dev), quint64(info.st_ino)};
        state.size = qint64(info.st_size);
        state.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        state.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    }
    if (::stat(QFile::encodeName(path + QStringLiteral("-wal")).constData(), &info) == 0) {
        state.log = true;
        state.logSize = qint64(info.st_size);
    }
    state.sharedMemory = QFileInfo::exists(path + QStringLiteral("-shm"));
    return state;
}

bool mayWrite(const QString& path, int mode)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

// Whether SQLite may make the shared memory of the library file beside it.
bool mayMakeFilesBeside(const QString& path)
{
    return mayWrite(QFileInfo(path).absolutePath(), W_OK | X_OK);
}

// How a look opens the library file for reading only, writing as little as SQLite allows. With
// a write-ahead log and its shared memory both there, both are only read; a log without shared
// memory can be read only once SQLite has made it. Without a log nothing is pending and no
// other connection is open (it would keep a log), so the file is read as it stands, unlocked.
// In a folder this user cannot write, SQLite cannot make the shared memory: the file is then
// read as it stands, without what the log holds.
enum class ReadMode { Immutable, SharedMemoryReadOnly, Plain };

ReadMode readModeFor(const QString& path, const FileState& state)
{
    if (!state.log) return ReadMode::Immutable;
    if (state.sharedMemory) return ReadMode::SharedMemoryReadOnly;
    return mayMakeFilesBeside(path) ? ReadMode::Plain : ReadMode::Immutable;
}

QString readOnlyUri(const QString& path, ReadMode mode)
{
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    switch (mode) {
    case ReadMode::Immutable: return uri + QStringLiteral("?immutable=1");
    case ReadMode::SharedMemoryReadOnly: return uri + QStringLiteral("?readonly_shm=1");
    case ReadMode::Plain: break;
    }
    return uri;
}

QString readOnlyUri(const QString& path)
{
    const FileState state = fileStateOf(path);
    const ReadMode mode = readModeFor(path, state);
    if (mode == ReadMode::Immutable && state.log && state.logSize > 0) {
        qWarning() << "单机 DICOM 数据库预写日志无法读取：所在文件夹不可写，只读取数据库文件本身" << "path=" << path;
    }
    return readOnlyUri(path, mode);
}

// Keeps a connection that only reads from folding the write-ahead log into the file when it
// is the last one to close.
void keepLogOnClose(const QSqlDatabase& db)
{
    if (sqlite3* handle = detail::sqliteHandle(db)) {
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    } else {
        qWarning() << "单机 DICOM 数据库只读连接设置失败：无法取得 SQLite 句柄";
    }
}

// A read lock on the bytes SQLite's readers lock in the library file, taken as a reader of
// another process takes it, on a lock of its own that no other descriptor of this process
// releases. While it is held no connection anywhere gets the exclusive lock it needs to fold
// the log into the file and remove the log and its shared memory at its last close, or to
// write the file outside a log: the side files a look found stay, and a file read without a
// log changes only through a log that then stays too.
class ReaderLock {
public:
    explicit ReaderLock(const QString& path)
    {
        descriptor_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0) return;
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kSharedFirst;
        lock.l_len = kSharedSize;
        held_ = ::fcntl(descriptor_, F_OFD_SETLK, &lock) == 0;
    }
    ~ReaderLock()
    {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;

    bool held() const { return held_; }

private:
    // SQLite's lock bytes: its shared range starts two bytes after the byte at 1 GiB.
    static constexpr off_t kSharedFirst = 0x40000000 + 2;
    static constexpr off_t kSharedSize = 510;
    int descriptor_ = -1;
    bool held_ = false;
};

// Whether the files stayed as the look found them, so that what it read is what the file
// holds: a file read without a log still has none and was not written; a log (and the shared
// memory it was read through) is still there. Without the reader lock anything that changed
// voids the look.
bool unchangedDuringLook(const FileState& before, const FileState& after, ReadMode mode, bool locked)
{
    if (!(after.file == before.file)) return false;
    const bool fileUnchanged = after.size == before.size && after.modifiedNs == before.modifiedNs
        && after.changedNs == before.changedNs;
    if (!locked) {
        return fileUnchanged && after.log == before.log && after.logSize == before.logSize
            && after.sharedMemory == before.sharedMemory;
    }
    switch (mode) {
    case ReadMode::Immutable: return after.log == before.log && after.logSize == before.logSize && fileUnchanged;
    case ReadMode::SharedMemoryReadOnly: return after.log && after.sharedMemory;
    case ReadMode::Plain: return after.log;
    }
    return false;
}

bool storeHoldsFiles(const QString& databasePath)
{
    const QString store = QFileInfo(databasePath).absoluteDir().filePath(kManagedStoreFolderName);
    QDirIterator files(store, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    return files.hasNext();
}

using Verdict = StandaloneDicomDatabase::Verdict;
using Finding = StandaloneDicomDatabase::Finding;

// What one look found; without an answer when SQLite was busy or could not take its part of
// the shared memory, which another connection at work explains.
struct Look {
    std::optional<Finding> finding;
};

bool isPassing(int code)
{
    return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_READONLY;
}

// A failed statement of a look: damage, a file that cannot be read, or no answer while another
// connection holds what it needs.
Look failedLook(const QSqlQuery& query)
{
    const int code = primaryErrorCode(query);
    if (isPassing(code)) return {};
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return {Finding{Verdict::Damaged, query.lastError().databaseText()}};
    return {Finding{Verdict::Unopenable, query.lastError().text()}};
}

// What SQLite finds wrong with the structure of the open file; sound when nothing.
Look lookForDamage(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("PRAGMA quick_check(1)")) || !query.next()) return failedLook(query);
    const QString verdict = query.value(0).toString();
    if (verdict == QLatin1String("ok")) return {Finding{}};
    return {Finding{Verdict::Damaged, verdict}};
}

// Whether the file holds the library's tables. A file without any of them is a new library
// while the managed store is empty; tables are never made beside rows or stored files.
Look findMissingTables(const QSqlDatabase& db, const QString& path)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) return failedLook(query);
    QSet<QString> tables;
    while (query.next()) tables.insert(query.value(0).toString());
    QStringList missing;
    bool anyLibraryTable = false;
    for (const char* table : kCoreTables) {
        const bool present = tables.contains(QLatin1String(table));
        if (!present) missing.append(QLatin1String(table));
        anyLibraryTable = anyLibraryTable || present;
    }
    for (const char* table : kSideTables) anyLibraryTable = anyLibraryTable || tables.contains(QLatin1String(table));
    if (missing.isEmpty()) return {Finding{}};
    if (anyLibraryTable) {
        return {Finding{Verdict::Damaged, QStringLiteral("library tables missing: ") + missing.join(u',')}};
    }
    if (storeHoldsFiles(path)) {
        return {Finding{Verdict::Damaged,
                        QStringLiteral("the file holds no library tables while the managed store holds files")}};
    }
    return {Finding{}};
}

// One look at the file on a connection of its own that only reads, opened as the files found
// just before it allow; no answer when the files changed while it read.
Look lookAtLibraryFile(const QString& path, const QString& connectionName)
{
    const ReaderLock lock(path);
    const FileState before = fileStateOf(path);
    const ReadMode mode = readModeFor(path, before);
    Look look;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setConnectOptions(kReadOnlyOptions);
        db.setDatabaseName(readOnlyUri(path, mode));
        if (db.open()) {
            keepLogOnClose(db);
            if (sqlite3* handle = detail::sqliteHandle(db)) sqlite3_busy_timeout(handle, kLookBusyTimeoutMs);
            look = lookForDamage(db);
            if (look.finding && look.finding->verdict == Verdict::Sound) look = findMissingTables(db, path);
            db.close();
        } else {
            look.finding = Finding{Verdict::Unopenable, db.lastError().text()};
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!unchangedDuringLook(before, fileStateOf(path), mode, lock.held())) return {};
    return look;
}

} // namespace

Finding StandaloneDicomDatabase::examineLibraryFile(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists()) return {}; // made as a new library
    if (file.isDir()) return {Verdict::Unopenable, QStringLiteral("the path is a folder")};
    if (file.size() == 0) {
        // SQLite deletes the log of an empty file as it opens it, even to read: such a file is
        // judged without SQLite, and a damaged one is not opened at all.
        const qint64 log = QFileInfo(path + QStringLiteral("-wal")).size();
        if (log > 0) {
            return {Verdict::Damaged,
                    QStringLiteral("the file is empty while its write-ahead log holds %1 bytes").arg(log), false};
        }
        if (storeHoldsFiles(path)) {
            return {Verdict::Damaged,
                    QStringLiteral("the file holds no library tables while the managed store holds files"), false};
        }
        return {};
    }
    // Another viewer may open, write and close the library while it is looked at. A look
    // during which the files changed tells nothing, and a verdict that the file is damaged or
    // cannot be opened holds only once a second look after it agrees; a sound look is final.
    static std::atomic<quint64> nextLook{1};
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<Finding> first;
    while (true) {
        const Look look = lookAtLibraryFile(
            path, QStringLiteral("%1-check-%2").arg(kConnectionPrefix).arg(nextLook.fetch_add(1)));
        if (look.finding) {
            if (look.finding->verdict == Verdict::Sound) return *look.finding;
            if (first) return *look.finding;
            first = look.finding;
        }
        if (elapsed.elapsed() > kLookPatienceMs) break;
        QThread::msleep(first ? kSecondLookDelayMs : kLookRetryDelayMs);
    }
    // The library stayed too busy to be seen still: judged by what was seen, sound when nothing was.
    return first.value_or(Finding{});
}

namespace detail {

bool execLoggedStatement(QSqlQuery& query, const QString& statement)
{
    if (query.exec(statement)) return true;
    qWarning() << "单机 DICOM 数据库 SQL 执行失败" << "reason=" << query.lastError().text() << "statement="
               << statement;
    return false;
}

bool execPrepared(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    if (!query.prepare(statement)) return false;
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    return query.exec();
}

bool ensureTableColumn(const QSqlDatabase& db, const QString& table, const QString& column,
                       const QString& definition)
{
    QSqlQuery info(db);
    if (!readTableInfo(info, table)) {
        qWarning() << "单机 DICOM 数据库列检查失败" << "reason=" << info.lastError().text() << "table=" << table;
        return false;
    }
    while (info.next()) {
        if (info.value(QStringLiteral("name")).toString() == column) return true;
    }
    info.finish();
    // The definition starts with the column's own name; anything else is refused.
    if (!isPlainIdentifier(column) || !definition.startsWith(column + u' ')) return false;
    QSqlQuery alter(db);
    return execLoggedStatement(alter, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, definition));
}

bool ensureMeasurementTables(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    for (const QString& statement : {kCreateMeasurements, kCreateMeasurementPoints, kIndexMeasurementsImage,
                                     kIndexMeasurementsSeries, kIndexMeasurementPointsRecord}) {
        if (!execLoggedStatement(query, statement)) return false;
    }
    query.finish();
    if (!ensureTableColumn(db, QStringLiteral("standalone_measurements"), QStringLiteral("cached_stat_json"),
                           QStringLiteral("cached_stat_json TEXT"))) {
        return false;
    }
    return migrateMeasurementTable(db);
}

bool ensureSeriesNoteTables(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    return execLoggedStatement(query, kCreateSeriesNotes) && execLoggedStatement(query, kIndexSeriesNotesStudy);
}

bool ensureSegmentationTables(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    for (const QString& statement : {kCreateSegmentations, kIndexSegmentationsSeries, kIndexSegmentationsStudy}) {
        if (!execLoggedStatement(query, statement)) return false;
    }
    query.finish();
    const QString table = QStringLiteral("standalone_segmentations");
    return ensureTableColumn(db, table, QStringLiteral("active_segment_index"),
                             QStringLiteral("active_segment_index INTEGER NOT NULL DEFAULT 1"))
        && ensureTableColumn(db, table, QStringLiteral("visible"),
                             QStringLiteral("visible INTEGER NOT NULL DEFAULT 1"))
        && ensureTableColumn(db, table, QStringLiteral("labelmap_path"), QStringLiteral("labelmap_path TEXT"));
}

bool migrateMeasurementTable(const QSqlDatabase& constDb)
{
    QSqlDatabase db = constDb;
    const QString table = QStringLiteral("standalone_measurements");
    bool rebuild = false;
    {
        QSqlQuery info(db);
        if (!readTableInfo(info, table)) {
            qWarning() << "单机测量表结构检查失败" << "reason=" << info.lastError().text();
            return false;
        }
        while (info.next()) {
            if (info.value(QStringLiteral("name")).toString() == QLatin1String("frame_of_reference_uid")) {
                rebuild = info.value(QStringLiteral("notnull")).toInt() != 0;
                break;
            }
        }
        info.finish();
    }
    if (!rebuild) return true;

    qInfo() << "单机测量表结构迁移开始：允许 FrameOfReferenceUID 为空";
    if (!db.transaction()) {
        qWarning() << "单机测量表结构迁移失败：事务开启失败" << "reason=" << db.lastError().text();
        return false;
    }

    QString statSource = QStringLiteral("'' AS cached_stat_json");
    {
        QSqlQuery info(db);
        if (readTableInfo(info, table)) {
            while (info.next()) {
                if (info.value(QStringLiteral("name")).toString() == QLatin1String("cached_stat_json")) {
                    statSource = QStringLiteral("cached_stat_json");
                    break;
                }
            }
        } else {
            qWarning() << "单机 DICOM 数据库列检查失败" << "reason=" << info.lastError().text() << "table=" << table;
        }
        info.finish();
    }

    const QStringList statements = {
        QStringLiteral("DROP TABLE IF EXISTS standalone_measurements_migration"),
        QStringLiteral(
            "CREATE TABLE standalone_measurements_migration (id TEXT PRIMARY KEY,study_instance_uid "
            "TEXT,series_instance_uid TEXT,frame_of_reference_uid TEXT,referenced_image_id TEXT NOT NULL,tool_name "
            "TEXT NOT NULL,label TEXT,note TEXT,contour_closed INTEGER NOT NULL DEFAULT 0,cached_stat_json "
            "TEXT,created_at TEXT NOT NULL,updated_at TEXT NOT NULL)"),
        QStringLiteral(
            "INSERT INTO standalone_measurements_migration (id, study_instance_uid, series_instance_uid, "
            "frame_of_reference_uid, referenced_image_id, tool_name, label, note, contour_closed, cached_stat_json, "
            "created_at, updated_at) SELECT id, study_instance_uid, series_instance_uid, frame_of_reference_uid, "
            "referenced_image_id, tool_name, label, note, contour_closed, %1, created_at, updated_at FROM "
            "standalone_measurements")
            .arg(statSource),
        QStringLiteral("DROP TABLE standalone_measurements"),
        QStringLiteral("ALTER TABLE standalone_measurements_migration RENAME TO standalone_measurements"),
    };
    bool ok = true;
    {
        QSqlQuery query(db);
        for (const QString& statement : statements) {
            if (!execLoggedStatement(query, statement)) {
                ok = false;
                break;
            }
        }
        query.finish();
    }
    if (!ok) {
        db.rollback();
        qWarning() << "单机测量表结构迁移失败：已回滚";
        return false;
    }
    if (!commitOrRollback(db, "单机测量表结构迁移失败：事务提交失败")) return false;

    QSqlQuery index(db);
    const bool indexed =
        execLoggedStatement(index, kIndexMeasurementsImage) && execLoggedStatement(index, kIndexMeasurementsSeries);
    qInfo() << "单机测量表结构迁移完成：FrameOfReferenceUID 已允许为空";
    return indexed;
}

QString readColumnText(const QSqlQuery& query, const QString& column)
{
    const QVariant value = query.value(column);
    if (value.isNull()) return QString();
    return value.toString();
}

QString dateTimeToColumnText(const QDateTime& value)
{
    const QDateTime stamp = value.isValid() ? value : QDateTime::currentDateTime();
    return stamp.toString(Qt::ISODateWithMs);
}

QDateTime dateTimeFromColumnText(const QSqlQuery& query, const QString& column)
{
    const QString text = readColumnText(query, column);
    if (text.isEmpty()) return QDateTime();
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QSqlDatabase openConnection(const StandaloneDicomDatabase& database, const char* unavailableMessage)
{
    QSqlDatabase db = database.currentDatabase();
    if (db.isValid() && db.isOpen()) return db;
    qWarning() << unavailableMessage;
    return QSqlDatabase();
}

QSqlDatabase openTableConnection(const StandaloneDicomDatabase& database, SchemaRoutine schema,
                                 const char* connectionMessage, const char* tableMessage)
{
    if (!database.ensureOpen()) return QSqlDatabase();
    QSqlDatabase db = openConnection(database, connectionMessage);
    if (!db.isOpen()) return QSqlDatabase();
    if (database.isReadOnly()) return db;
    const void* key = reinterpret_cast<const void*>(schema);
    if (schemaIsVerified(db, key)) return db;
    if (!schema(db)) {
        qWarning() << tableMessage;
        return QSqlDatabase();
    }
    rememberVerifiedSchema(db, {key});
    return db;
}

bool commitOrRollback(QSqlDatabase& db, const char* failureMessage)
{
    if (db.commit()) return true;
    qWarning() << failureMessage << "reason=" << db.lastError().text();
    db.rollback();
    return false;
}

QString absoluteStoredPath(const QString& path)
{
    if (path.isEmpty()) return QString();
    return QFileInfo(path).absoluteFilePath();
}

void appendStoredFilePaths(QSqlQuery& query, QStringList& paths)
{
    QSet<QString> seen(paths.begin(), paths.end());
    while (query.next()) {
        const QString path = absoluteStoredPath(readColumnText(query, QStringLiteral("file_path")));
        if (path.isEmpty() || seen.contains(path)) continue;
        seen.insert(path);
        paths.append(path);
    }
}

} // namespace detail

using namespace detail;

StandaloneDicomDatabase& StandaloneDicomDatabase::instance()
{
    static StandaloneDicomDatabase database;
    return database;
}

bool StandaloneDicomDatabase::init()
{
    return ensureOpen() && createTables();
}

QString StandaloneDicomDatabase::connectionName() const
{
    if (threadConnection.name.isEmpty()) {
        const auto threadId = reinterpret_cast<quintptr>(QThread::currentThreadId());
        threadConnection.name = QStringLiteral("%1-%2-%3")
                                    .arg(kConnectionPrefix)
                                    .arg(static_cast<quint64>(threadId), 0, 16)
                                    .arg(nextConnectionSerial.fetch_add(1));
    }
    return threadConnection.name;
}

bool StandaloneDicomDatabase::ensureOpen() const
{
    const QString path = databasePath();
    const FileIdentity file = checkHealthOnce(path);
    // Told by the check; never tried again on this file.
    if (cannotBeOpened()) return false;
    const bool readOnly = isDamaged() || cannotBeWritten();
    if (readOnly && !damagedReadable_) return false;
    const QString name = connectionName();
    QSqlDatabase db;
    if (QSqlDatabase::contains(name)) {
        // Opened below, so that every opening configures the connection.
        db = QSqlDatabase::database(name, false);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        threadConnection.registered = true;
    }
    if (db.isOpen() && threadConnection.openedPath == path && threadConnection.openedFile == file
        && threadConnection.openedReadOnly == readOnly) {
        return true;
    }
    if (db.isOpen()) db.close();
    db.setConnectOptions(readOnly ? kReadOnlyOptions : QString());
    db.setDatabaseName(readOnly ? readOnlyUri(path) : path);
    if (db.open()) {
        threadConnection.openedPath = path;
        threadConnection.openedReadOnly = readOnly;
        threadConnection.verifiedSchema.clear();
        // A read-only file is not written to, not even to change its journal mode.
        if (readOnly) {
            keepLogOnClose(db);
        } else {
            configureConnection(db);
        }
        threadConnection.openedFile = fileStateOf(path).file;
        return true;
    }
    qWarning() << "单机 DICOM 数据库打开失败" << "reason=" << db.lastError().text() << "path=" << path;
    return false;
}

StandaloneDicomDatabase::FileIdentity StandaloneDicomDatabase::checkHealthOnce(const QString& path) const
{
    const FileIdentity file = fileStateOf(path).file;
    QMutexLocker locker(&healthMutex_);
    if (health_.load() != Health::Unchecked && checkedPath_ == path) {
        if (checkedFile_ == file) return file;
        // The new library that the verdict on an absent file let a connection make.
        if (!checkedFile_.exists && health_.load() == Health::Sound) {
            checkedFile_ = file;
            return file;
        }
    }
    const Finding finding = examineLibraryFile(path);
    checkedPath_ = path;
    checkedFile_ = file;
    damageReason_ = finding.reason;
    damagedReadable_ = finding.readable;
    switch (finding.verdict) {
    case Verdict::Sound:
        if (libraryCanBeWritten(path)) {
            health_.store(Health::Sound);
            break;
        }
        // Read as it stands, when there is a file with anything in it to read.
        damageReason_ = QStringLiteral("the library folder cannot be written");
        damagedReadable_ = file.exists && QFileInfo(path).size() > 0;
        health_.store(Health::Unwritable);
        qWarning() << "单机 DICOM 影像库所在文件夹不可写，已改为只读" << "folder=" << QFileInfo(path).absolutePath();
        break;
    case Verdict::Damaged:
        health_.store(Health::Damaged);
        qWarning() << "单机 DICOM 数据库文件已损坏，已改为只读" << "path=" << path << "reason=" << finding.reason;
        break;
    case Verdict::Unopenable:
        health_.store(Health::Unopenable);
        qWarning() << "单机 DICOM 数据库文件无法打开" << "path=" << path << "reason=" << finding.reason;
        break;
    }
    return file;
}

bool StandaloneDicomDatabase::libraryCanBeWritten(const QString& path)
{
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) return false;
        folder = parent;
    }
    if (!mayWrite(folder, W_OK | X_OK)) return false;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString file = path + suffix;
        if (QFileInfo::exists(file) && !mayWrite(file, R_OK | W_OK)) return false;
    }
    const QString store = QFileInfo(path).absoluteDir().filePath(kManagedStoreFolderName);
    return !QFileInfo(store).isDir() || mayWrite(store, W_OK | X_OK);
}

QString StandaloneDicomDatabase::libraryFolder() const
{
    return QFileInfo(databasePath()).absolutePath();
}

QString StandaloneDicomDatabase::damageReason() const
{
    QMutexLocker locker(&healthMutex_);
    return damageReason_;
}

QSqlDatabase StandaloneDicomDatabase::currentDatabase() const
{
    const QString name = connectionName();
    if (!QSqlDatabase::contains(name)) return QSqlDatabase();
    return QSqlDatabase::database(name);
}

QString StandaloneDicomDatabase::databasePath() const
{
    QMutexLocker locker(&mutex_);
    if (!databasePath_.isEmpty()) return databasePath_;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.trimmed().isEmpty()) {
        folder = QDir::currentPath() + QStringLiteral("/data");
    }
    QDir dir(folder);
    if (!dir.exists()) dir.mkpath(QStringLiteral("."));
    databasePath_ = QDir(dir.absolutePath()).filePath(kDatabaseFileName);
    return databasePath_;
}

bool StandaloneDicomDatabase::createTables() const
{
    if (!ensureOpen()) return false;
    const QSqlDatabase db = openConnection(*this, "单机 DICOM 数据库表结构初始化失败：当前线程连接不可用");
    if (!db.isOpen()) return false;
    // A read-only file is only read: what it lacks is not made in it.
    if (isReadOnly()) return true;
    // The statements below run once per connection, and again only after a schema change.
    if (schemaIsVerified(db, &kCoreSchemaKey)) return true;
    {
        QSqlQuery query(db);
        for (const QString& statement : {kCreateStudies, kCreateSeries, kCreateInstances, kCreateFrames,
                                         kIndexSeriesStudy, kIndexInstancesSeries, kIndexFramesInstance,
                                         kIndexInstancesDisplayOrder, kIndexFramesDisplayOrder}) {
            if (!execLoggedStatement(query, statement)) return false;
        }
    }
    const QString studies = QStringLiteral("standalone_studies");
    if (!ensureTableColumn(db, studies, QStringLiteral("patient_name"), QStringLiteral("patient_name TEXT"))
        || !ensureTableColumn(db, studies, QStringLiteral("patient_id"), QStringLiteral("patient_id TEXT"))) {
        return false;
    }
    const bool measurements = ensureMeasurementTables(db);
    if (!measurements) {
        qWarning() << "单机测量表结构初始化失败：已跳过测量持久化初始化，不影响 DICOM 导入和序列列表";
    }
    const bool notes = ensureSeriesNoteTables(db);
    if (!notes) {
        qWarning() << "单机序列笔记表结构初始化失败：已跳过笔记持久化初始化，不影响 DICOM 导入和序列列表";
    }
    const bool segmentations = ensureSegmentationTables(db);
    if (!segmentations) {
        qWarning() << "单机分割表结构初始化失败：已跳过分割持久化初始化，不影响 DICOM 导入和序列列表";
    }
    // A side table that failed is tried again by the next call, as before.
    if (measurements && notes && segmentations) {
        rememberVerifiedSchema(db, {&kCoreSchemaKey, reinterpret_cast<const void*>(&ensureMeasurementTables),
                                    reinterpret_cast<const void*>(&ensureSeriesNoteTables),
                                    reinterpret_cast<const void*>(&ensureSegmentationTables)});
    }
    return true;
}

} // namespace services::standalone

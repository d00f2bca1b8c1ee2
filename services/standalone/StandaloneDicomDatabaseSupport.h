#pragma once

// Routines shared by the statements of the library database. Table and column names
// given to them are always constants of the schema; values are always bound.

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

struct sqlite3;

namespace services::standalone {
class StandaloneDicomDatabase;
} // namespace services::standalone

namespace services::standalone::detail {

// The calling thread's open connection, or an invalid one after logging the operation's
// own message when the thread has no open connection.
QSqlDatabase openConnection(const StandaloneDicomDatabase& database, const char* unavailableMessage);

// The calling thread's open connection with one table group's schema in place, or an invalid
// connection after logging the operation's own message.
using SchemaRoutine = bool (*)(const QSqlDatabase&);
QSqlDatabase openTableConnection(const StandaloneDicomDatabase& database, SchemaRoutine schema,
                                 const char* connectionMessage, const char* tableMessage);
// The SQLite handle under an open connection, or null.
sqlite3* sqliteHandle(const QSqlDatabase& db);
// Commits the open transaction; on failure logs the message with the error, rolls back
// and returns false.
bool commitOrRollback(QSqlDatabase& db, const char* failureMessage);

// Runs a statement; on failure logs it with the error and returns false.
bool execLoggedStatement(QSqlQuery& query, const QString& statement);
// Prepares, binds the values by position and runs; returns false without logging.
bool execPrepared(QSqlQuery& query, const QString& statement, const QVariantList& values);

bool ensureTableColumn(const QSqlDatabase& db, const QString& table, const QString& column,
                       const QString& definition);
bool ensureMeasurementTables(const QSqlDatabase& db);
bool ensureSeriesNoteTables(const QSqlDatabase& db);
bool ensureSegmentationTables(const QSqlDatabase& db);
bool migrateMeasurementTable(const QSqlDatabase& db);

// The named column of the current row; NULL gives a null text.
QString readColumnText(const QSqlQuery& query, const QString& column);
// ISO 8601 with milliseconds; an invalid value is written as the current local time.
QString dateTimeToColumnText(const QDateTime& value);
// Invalid when the column is NULL or empty.
QDateTime dateTimeFromColumnText(const QSqlQuery& query, const QString& column);

// Absolute form of a stored path, resolved against the working directory.
QString absoluteStoredPath(const QString& path);
// Appends the absolute paths of the query's "file_path" rows, skipping empty and repeated ones.
void appendStoredFilePaths(QSqlQuery& query, QStringList& paths);

} // namespace services::standalone::detail

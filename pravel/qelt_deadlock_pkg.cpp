// Deadlock retry decision and the deadlock record table.
#include "qelt_internal.h"

namespace qelt {

// Slot whose qelt_deadlock probe result is cached in its context; -1 until the first probe.
int g_last_asked = -1;

namespace {

// A text as the inside of a single-quoted SQL literal.
std::string sql_quoted(const std::string& s) {
  // Doubles each single quote, so O'Neil becomes O''Neil inside the literal.
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace

// Writes one row into qelt_deadlock when the table exists.  1 written or no
// table, 0 when writing failed.
int qelt_report_dead(DBPROCESS* dbproc, int retry) {
  if (!valid_conn(db_current)) return 0;
  Context& ctx = g_ctx[db_current];
  // The table is probed again only when the current slot differs from the one last probed, so
  // switching between slots repeats the probe.
  if (db_current != g_last_asked) {
    g_last_asked = db_current;
    // Reset first, so a failed probe counts as no table.
    ctx.dead_table = 0;
    if (dbcmd(dbproc, "select object_id('qelt_deadlock') obj_id") == SUCCEED &&
        dbsqlexec(dbproc) == SUCCEED && dbresults(dbproc) == SUCCEED) {
      DBINT id = 0;
      dbbind(dbproc, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&id));
      int guard = 0;
      STATUS r;
      // Reads the rows to the end of the result set, stopping at kMaxAnswerRows.
      while ((r = dbnextrow(dbproc)) != NO_MORE_ROWS && r != FAIL && ++guard < kMaxAnswerRows) {
      }
      // object_id gives 0 when no such table exists.
      ctx.dead_table = id != 0 ? 1 : 0;
    }
  }
  // With no table there is nothing to write, and this counts as success.
  if (!ctx.dead_table) return 1;
  std::string date, time;
  qelt_get_system_time(date, time);
  std::string sql = "insert into qelt_deadlock ";
  sql += "(date_time, module, cmd, relname, dbuser, node, dead_retry)";
  sql += " values (";
  sql += format("'%s %s ', '%s', %d, 'UNKNOWN', '%s', '%s', %d)", date.c_str(), time.c_str(),
                sql_quoted(ctx.module).c_str(), ctx.query_number,
                sql_quoted(qelt_cuserid()).c_str(), sql_quoted(qelt_get_nodename(15)).c_str(),
                retry);
  report_text("qelt", QELT_INFO, "report deadlock");
  report_text("qelt", QELT_INFO, sql);
  if (dbcmd(dbproc, sql.c_str()) != SUCCEED) return 0;
  if (dbsqlexec(dbproc) != SUCCEED) return 0;
  return dbresults(dbproc) == SUCCEED ? 1 : 0;
}

// kDeadRetry, kDeadRetriesUsed, or kDeadNoRetry inside a transaction.
int qelt_dead_retry(int conn) {
  Slot& slot = g_slots[conn];
  Context& ctx = g_ctx[conn];
  // Inside a transaction the query is not retried, and the record carries retry 0.
  if (slot.tran_depth != 0) {
    report_text("qelt", QELT_ERR,
                "Database deadlock encountered in transaction. QELT cannot retry the query.");
    if (!qelt_report_dead(slot.dbproc, 0))
      report_text("qelt", QELT_WARN, "Couldn't append deadlock record to qelt_deadlock table");
    return kDeadNoRetry;
  }
  // Once the retries are used up, the record carries the maximum count.
  if (ctx.dead_retry >= kDeadlockMaxRetries) {
    if (!qelt_report_dead(slot.dbproc, kDeadlockMaxRetries))
      report_text("qelt", QELT_INFO,
                  "Couldn't append a deadlock record to qelt_deadlock table.");
    return kDeadRetriesUsed;
  }
  // Records the current retry count; this function does not increment it.
  if (!qelt_report_dead(slot.dbproc, ctx.dead_retry))
    report_text("qelt", QELT_INFO, "Couldn't append a deadlock record to qelt_deadlock table.");
  return kDeadRetry;
}

}  // namespace qelt

// Language batches of a session: scripted misbehaviour, then statement
// by statement over SQLite.
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "browse.h"
#include "session.h"
#include "setoptions.h"
#include "textutil.h"
#include "timestamps.h"
#include "tokens.h"

namespace standin {
namespace {

// Rows are handed to the writer in chunks of about this size, so that an
// attention is noticed while a large result goes out.
constexpr std::size_t kChunk = 8192;

// The reply stored in a replay file, framed in packets of `packet_size`:
// read and framed once per server while the file keeps its size and
// modification time, so that a replayed reply costs no reading.  Null when
// the file cannot be read.
std::shared_ptr<const std::vector<std::uint8_t>> replay_packets(const std::string& path,
                                                                std::size_t packet_size) {
  // The file's size and modification time when it was last read, with the packets framed from it;
  // both must match a fresh stat for the packets to be reused.
  struct Cached {
    off_t size;
    timespec mtime;
    std::shared_ptr<const std::vector<std::uint8_t>> packets;
  };
  // One cache serves every session of the process. The mutex serialises lookups and rereads. An
  // entry is keyed by path and packet size, so one file framed for two packet sizes is held twice.
  static std::mutex mu;
  static std::map<std::pair<std::string, std::size_t>, Cached> cache;
  struct stat st {};
  // A file that cannot be stat'ed gives null without touching the cache.
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  std::lock_guard<std::mutex> lock(mu);
  // On first use operator[] creates an empty entry, and its null packets force the read below.
  Cached& c = cache[{path, packet_size}];
  if (c.packets && c.size == st.st_size && c.mtime.tv_sec == st.st_mtim.tv_sec &&
      c.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return c.packets;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read that stopped before the end of the file counts as a failure, and the entry keeps what
  // it held before.
  if (!in.good() && !in.eof()) return nullptr;
  // The whole file is framed as one reply and replaces the entry. The entry records the size and
  // time that stat saw before the read.
  c = Cached{st.st_size, st.st_mtim,
             std::make_shared<const std::vector<std::uint8_t>>(ReplyWriter::frame(
                 reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), packet_size))};
  return c.packets;
}

}  // namespace

// When a script rule matches this text, the rule decides the reply and no SQL runs. Otherwise
// queued event notifications go ahead of the batch's own tokens. The result comes from the
// writer's finish or from misbehave, which gives false for its close actions.
bool Session::batch(const std::string& text) {
  log("batch", text);
  if (auto r = sh_.script->take_batch(text)) return misbehave(*r, text);
  ReplyWriter w(&conn_, packet_size_);
  Bytes events;
  put_events(events);
  w.put(events);
  run_batch(text, w);
  return w.finish();
}

bool Session::misbehave(const Rule& r, const std::string& text) {
  // Builds an 8-byte reply packet header by hand with whatever length the caller claims, so the
  // claimed length can disagree with the bytes that follow.
  auto header = [&](std::size_t length, bool eom) {
    Bytes h;
    h.u8(kPacketReply);
    h.u8(eom ? kStatusEom : 0);
    h.u16(static_cast<std::uint32_t>(length));
    h.u16(0);
    h.u8(0);
    h.u8(0);
    return h;
  };
  switch (r.action) {
    case Action::error: {
      log("script", "error " + std::to_string(r.number));
      // With after_format the batch runs normally, and run_query, seeing error_after_format_, ends
      // the first result set after its format. The pointer is cleared afterwards so later batches
      // run unaffected.
      if (r.after_format) {
        ReplyWriter w(&conn_, packet_size_);
        error_after_format_ = &r;
        run_batch(text, w);
        error_after_format_ = nullptr;
        return w.finish();
      }
      // Otherwise the error replaces the whole batch: an error message and a DONE with the error
      // bit, and no statement runs.
      Bytes b;
      put_message(b, true, r.number, 1, r.severity, r.text, sh_.cfg->server_name, "", 1);
      put_done(b, kDoneError, 0, 0);
      ReplyWriter w(&conn_, packet_size_);
      w.put(b);
      return w.finish();
    }
    case Action::bad_length_big: {
      log("script", "badlength big");
      // The header claims more than a packet may hold. With a packet size of 512 it says 576
      // bytes, capped at 65535 because the length field is 16 bits. The body really is that long:
      // a DONE token byte followed by zeros.
      std::size_t len = std::min<std::size_t>(packet_size_ + 64, 65535);
      Bytes b = header(len, true);
      std::vector<std::uint8_t> body(len - kHeaderSize, 0);
      body[0] = kTokDone;
      b.raw(body.data(), body.size());
      return conn_.write_all(b.data(), b.size());
    }
    case Action::bad_length_small: {
      log("script", "badlength small");
      // A claimed length of 4 is shorter than the 8-byte header itself, and nothing else is sent.
      Bytes b = header(4, true);
      return conn_.write_all(b.data(), b.size());
    }
    case Action::bad_token: {
      log("script", "badtoken " + std::to_string(r.token));
      ReplyWriter w(&conn_, packet_size_);
      // With after_rows the batch runs, and the token goes out after the first row, or in place of
      // a statement's DONE when no row went out. Without after_rows the whole reply is the token
      // and 8 zero bytes.
      if (r.after_rows) {
        bad_token_after_row_ = r.token;
        run_batch(text, w);
        bad_token_after_row_ = -1;
      } else {
        Bytes b;
        b.u8(r.token);
        b.raw("\0\0\0\0\0\0\0\0", 8);
        w.put(b);
      }
      return w.finish();
    }
    case Action::replay: {
      // The whole reply goes out in one write, as from a server that holds
      // its result already.
      log("script", "replay " + r.file);
      ReplyWriter w(&conn_, packet_size_);
      // The packets are framed for this writer's packet size, which is also half of the cache key.
      auto packets = replay_packets(r.file, w.packet_size());
      if (packets) return w.finish_framed(*packets);
      log("protocol", "cannot read " + r.file);
      // The failure is logged and the writer is finished with nothing put into it, so the session
      // goes on.
      return w.finish();
    }
    case Action::record: {
      log("script", "record " + r.file);
      std::vector<std::uint8_t> tee;
      ReplyWriter w(&conn_, packet_size_);
      // The tee collects the bytes the writer produces while the batch runs. They are written to
      // the file, truncating any earlier recording, before finish is called.
      w.set_tee(&tee);
      run_batch(text, w);
      std::ofstream out(r.file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(tee.data()), static_cast<std::streamsize>(tee.size()));
      if (!out) log("protocol", "cannot write " + r.file);
      return w.finish();
    }
    case Action::close:
      log("script", "close");
      // Returning false ends the session without any reply.
      return false;
    case Action::close_mid_packet: {
      log("script", "closemid");
      // The header promises 100 bytes but only 28 are written: the 8 header bytes, the DONE byte
      // and 19 zeros. Then both directions of the socket are shut down.
      Bytes b = header(100, true);
      b.u8(kTokDone);
      b.raw("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 19);
      conn_.write_all(b.data(), b.size());
      ::shutdown(conn_.fd(), SHUT_RDWR);
      return false;
    }
    case Action::silent: {
      log("script", "silent");
      // An attention during the wait counts as handled: the session goes on and the batch never
      // runs. Only when the wait runs its full time does the batch get its normal reply, late.
      Wait wt = wait_silently(r.seconds, r.answer_attention);
      if (wt == Wait::closed) return false;
      if (wt == Wait::attention) return true;
      ReplyWriter w(&conn_, packet_size_);
      run_batch(text, w);
      return w.finish();
    }
    // Actions not handled here send nothing and keep the session open.
    default:
      return true;
  }
}

// The line goes out as 16 bits: a line of 70000 becomes 65535, and a negative line becomes 0.
void Session::put_error(Bytes& b, const SqlError& e, int line) {
  put_message(b, true, e.number, e.state, e.severity, e.text, sh_.cfg->server_name, "",
              static_cast<std::uint16_t>(std::clamp(line, 0, 65535)));
}

void Session::run_batch(const std::string& text, ReplyWriter& w) {
  std::vector<Tok> toks;
  std::string error;
  if (!tokenize(text, toks, error)) {
    Bytes b;
    put_error(b, SqlError{105, 15, 1, error}, 1);
    put_done(b, kDoneError, 0, 0);
    w.put(b);
    return;
  }
  auto stmts = split_statements(toks);
  // A batch with no statements still needs a reply, so it gets a bare DONE with no status bits.
  if (stmts.empty()) {
    Bytes b;
    put_done(b, 0, 0, 0);
    w.put(b);
    return;
  }
  // Every statement but the last carries the more bit. The loop stops at the first statement that
  // returns false (an error, a scripted fault, an unknown procedure), so the statements after it
  // never run. It also stops on a cancel or a broken connection.
  for (std::size_t i = 0; i < stmts.size(); ++i) {
    if (!run_statement(stmts[i], w, i + 1 < stmts.size())) return;
    if (w.cancelled() || w.broken()) return;
  }
}

// The exact name is tried first, then its lower-cased form, and the reply uses the name as
// configured.
bool Session::use_database(const std::string& name, Bytes& b, SqlError& e) {
  auto it = sh_.cfg->databases.find(name);
  if (it == sh_.cfg->databases.end()) it = sh_.cfg->databases.find(lower(name));
  if (it == sh_.cfg->databases.end()) {
    e = {911, 16, 1, "This server has no database named '" + name + "'; check the name given to use."};
    return false;
  }
  // The SQLite file is reopened only when the configured path differs from the open one or is
  // empty. A failed open leaves database_ unchanged.
  if (it->second != sql_.path() || it->second.empty()) {
    std::string error;
    if (!sql_.open(it->second, error)) {
      e = {911, 16, 2, "The database '" + name + "' could not be opened: " + error};
      return false;
    }
  }
  // database_ still holds the old name here, so the environment change carries both the new and
  // the old name. It is updated only after the message.
  put_envchange(b, 1, it->first, database_);
  sql_.set_name(it->first);
  put_message(b, false, 5701, 2, 10, "Now using the database '" + it->first + "'.", sh_.cfg->server_name, "", 1);
  database_ = it->first;
  return true;
}

// check_set_statement passes only statements of at least two words, so words[0] and words[1]
// exist.
bool Session::set_option(const std::vector<std::string>& words, Bytes& b, SqlError& e) {
  if (!check_set_statement(words, e)) return false;
  const std::string& opt = words[0];
  const std::string& arg = words[1];
  // textsize and rowcount have passed is_count, so v is 0 or more. These limits apply to every
  // later query of the session.
  if (opt == "textsize" || opt == "rowcount") {
    long v = 0;
    parse_long(arg, v);
    (opt == "textsize" ? limits_.textsize : limits_.rowcount) = v;
  } else if (opt == "nocount") {
    // The check already limited the argument to on or off.
    nocount_ = arg == "on";
  } else if (opt == "language") {
    put_envchange(b, 2, arg, language_);
    put_message(b, false, 5703, 1, 10, "Messages now in the language " + arg + ".", sh_.cfg->server_name, "", 1);
    language_ = arg;
  }
  // Every other option is accepted and has no effect here.
  return true;
}

// Sets @@error, then ends the statement with its error message and a failing DONE. The false
// return makes run_batch stop, so one failing statement ends the batch.
bool Session::end_with_error(Bytes& b, const SqlError& e, int line, ReplyWriter& w) {
  vars_.error = e.number;
  put_error(b, e, line);
  put_done(b, kDoneError, 0, 0);
  w.put(b);
  return false;
}

// Transactions nest by count: only the outermost begin and the commit that brings the count back
// to 0 reach SQLite. For begin, begin, commit, commit the count goes 1, 2, 1, 0, and SQLite sees
// one begin and one commit. A rollback at any depth sets the count to 0 and rolls everything back.
bool Session::run_transaction(StmtKind kind, SqlError& e) {
  switch (kind) {
    case StmtKind::begin_tran: {
      // A begin that fails at count 0 leaves the count at 0.
      const bool ok = vars_.trancount > 0 || sql_.exec_plain("begin", e);
      if (ok) ++vars_.trancount;
      return ok;
    }
    case StmtKind::commit_tran:
      if (vars_.trancount == 0) {
        e = {3902, 16, 1, "A commit with no transaction begun."};
        return false;
      }
      // The count is lowered before SQLite's commit runs.
      return --vars_.trancount > 0 || sql_.exec_plain("commit", e);
    default:
      if (vars_.trancount == 0) {
        e = {3903, 16, 1, "A rollback with no transaction begun."};
        return false;
      }
      vars_.trancount = 0;
      return sql_.exec_plain("rollback", e);
  }
}

// Browse statements go through run_browse, which also yields browse tokens placed after the
// format; all other statements run as plain SQL. nullopt leaves run_statement to finish the
// statement with whatever b holds: its DONE, or its error when out.ok is false. false means the
// reply already ended here.
std::optional<bool> Session::run_query(const Statement& st, const Translated& tr, Bytes& b,
                                       ReplyWriter& w, Outcome& out) {
  ResultSet rs;
  bool has_result = false;
  Bytes browse_info;
  if (tr.browse) {
    out.ok = run_browse(sql_, tr, limits_, rs, browse_info, out.count, out.e);
    has_result = out.ok;
  } else {
    out.ok = sql_.run(tr.sql, limits_, rs, has_result, out.count, out.e);
  }
  if (!out.ok) return std::nullopt;
  // Whether a count is reported depends on the statement: a result set counts, and so does a first
  // word of insert, update or delete. A create, for example, does not.
  std::string first;
  for (const Tok& t : st.toks)
    if (t.kind == TokKind::word) {
      first = lower(t.text);
      break;
    }
  out.counted = has_result || first == "insert" || first == "update" || first == "delete";
  if (first == "create" || first == "alter") sql_.prepare_schema();
  std::int64_t ts = 0;
  // The new timestamp is sent only when the statement touched at least one row and its timestamp
  // could be read.
  if (tr.tests_timestamp && out.count > 0 && last_timestamp(sql_.handle(), tr.update_schema, ts)) {
    // The row's new timestamp, for the client's browse and cursor code.
    ParamValue p;
    p.name = "ts";
    p.status = 1;
    p.user_type = kUserTypeTimestamp;
    p.format.type = kTypeVarBinary;
    p.format.max_length = 8;
    p.data = timestamp_bytes(ts);
    put_returnvalue(b, p);
  }
  // A statement without a result set sends nothing more here; a returnvalue already put into b
  // stays there, ahead of the DONE.
  if (!has_result) return std::nullopt;
  put_rowfmt(b, rs.cols);
  b.raw(browse_info);
  // A scripted error after the format ends the reply with the format and the error, and no rows.
  if (error_after_format_) {
    const Rule& r = *error_after_format_;
    put_message(b, true, r.number, 1, r.severity, r.text, sh_.cfg->server_name, "", 1);
    put_done(b, kDoneError, 0, 0);
    w.put(b);
    return false;
  }
  for (const auto& row : rs.rows) {
    put_row(b, rs.cols, row);
    put_events(b);
    // A scripted bad token goes right after the first row and its events, and the reply ends
    // there.
    if (bad_token_after_row_ >= 0) {
      b.u8(static_cast<std::uint32_t>(bad_token_after_row_));
      w.put(b);
      return false;
    }
    // Rows are flushed once b reaches kChunk. For example, rows of 1000 bytes with no events go
    // out in groups of 9. A cancel or broken connection noticed between groups stops the remaining
    // rows.
    if (b.size() >= kChunk) {
      w.put(b);
      b.clear();
      if (w.cancelled() || w.broken()) return false;
    }
  }
  return std::nullopt;
}

// update_vars must run before translate, which resolves names against vars_. Attachments the
// statement needs are made before anything runs, and a failing attach ends the statement with its
// error.
bool Session::run_statement(const Statement& st, ReplyWriter& w, bool more) {
  update_vars();
  Translated tr = translate(st, vars_);
  Bytes b;
  Outcome out;
  for (const Attachment& a : tr.attach)
    if (!sql_.attach(a.schema, a.path, out.e)) return end_with_error(b, out.e, st.line, w);
  const std::uint16_t more_bit = more ? kDoneMore : 0;
  switch (tr.kind) {
    case StmtKind::use:
      out.ok = use_database(tr.args.empty() ? std::string() : tr.args[0], b, out.e);
      break;
    case StmtKind::set:
      out.ok = set_option(tr.args, b, out.e);
      break;
    case StmtKind::begin_tran:
    case StmtKind::commit_tran:
    case StmtKind::rollback_tran:
      out.ok = run_transaction(tr.kind, out.e);
      break;
    case StmtKind::print:
      put_message(b, false, 0, 1, 0, tr.args.empty() ? std::string() : tr.args[0], sh_.cfg->server_name, "",
                  static_cast<std::uint16_t>(st.line));
      break;
    case StmtKind::exec: {
      ProcCall call;
      std::string error;
      if (!parse_language_call(tr.call.toks, call, error)) {
        out.e = {102, 15, 1, error};
        out.ok = false;
        break;
      }
      // A procedure call ends its own reply with a DONEPROC, so it is written and returned here
      // without the DONE below. An unknown procedure returns false and ends the batch.
      bool known = call_procedure(call, b, more);
      w.put(b);
      return known;
    }
    case StmtKind::select_into:
      // select into always reports its count, the rows it copied, and sends no result set.
      out.ok = sql_.select_into(tr.sql, tr.target, tr.temp_target, out.count, out.e);
      out.counted = true;
      break;
    case StmtKind::select:
    case StmtKind::other:
      // A value means the reply already ended inside run_query.
      if (const std::optional<bool> ended = run_query(st, tr, b, w, out))
        return *ended;
      break;
  }
  if (!out.ok) return end_with_error(b, out.e, st.line, w);
  vars_.error = 0;
  // After a statement with no count, such as set or use, @@rowcount becomes 0.
  vars_.rowcount = out.counted ? out.count : 0;
  std::uint16_t status = more_bit;
  // For two selects in one batch, the first DONE gets the more and count bits and the last gets
  // only the count bit. nocount removes only the count bit.
  if (out.counted && !nocount_) status |= kDoneCount;
  // A scripted bad token that no row triggered is sent instead of the DONE.
  if (bad_token_after_row_ >= 0) {
    b.u8(static_cast<std::uint32_t>(bad_token_after_row_));
    w.put(b);
    return false;
  }
  put_done(b, status, 0, out.counted ? static_cast<std::uint32_t>(out.count) : 0);
  w.put(b);
  return true;
}

}  // namespace standin

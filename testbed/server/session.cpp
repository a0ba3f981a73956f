#include "session.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/clock.h"
#include "textutil.h"
#include "tokens.h"

namespace standin {
namespace {

const char* const kProgram = "Stand-in Server";
constexpr std::size_t kLoginRecordSize = 568;
// Records shorter than this are refused outright; fields of a short record that do not fit come
// back empty from field().
constexpr std::size_t kShortLoginSize = 172;

// A text field of the login record: `size` bytes followed by a length byte.
std::string field(const std::vector<std::uint8_t>& b, std::size_t off, std::size_t size) {
  // A field whose bytes plus length byte run past the buffer reads as empty. The length byte is
  // capped at the field size, so a length of 40 on a 30-byte field yields 30 characters.
  if (off + size + 1 > b.size()) return {};
  std::size_t n = std::min<std::size_t>(b[off + size], size);
  return std::string(reinterpret_cast<const char*>(b.data() + off), n);
}

}  // namespace

// Reads every field from a fixed offset and returns false only for records under kShortLoginSize.
// The later fields are read only from a full 568-byte record, and a capability token placed
// directly after that record supplies the masks.
bool parse_login(const std::vector<std::uint8_t>& b, LoginInfo& li) {
  if (b.size() < kShortLoginSize) return false;
  li.host = field(b, 0, 30);
  li.user = field(b, 31, 30);
  li.password = field(b, 62, 30);
  li.hostproc = field(b, 93, 30);
  li.app = field(b, 140, 30);
  li.server = field(b, 171, 30);
  if (b.size() < kLoginRecordSize) return true;
  // The version is copied as four raw bytes, not as a length-prefixed field.
  li.version = std::string(reinterpret_cast<const char*>(b.data() + 458), 4);
  li.language = field(b, 480, 30);
  // Only the low bit of byte 514 is read, as the client's request for an encrypted password.
  li.encrypted = (b[514] & 0x01) != 0;
  li.charset = field(b, 525, 30);
  li.packet_text = field(b, 557, 6);
  // The capability token is one byte, a two-byte length, then entries of type, length and mask
  // bytes.
  if (b.size() >= kLoginRecordSize + 3 && b[kLoginRecordSize] == kTokCapability) {
    Reader r(b.data() + kLoginRecordSize + 1, b.size() - kLoginRecordSize - 1);
    std::size_t len = r.u16();
    if (len > r.left()) return true;  // the masks are not used then
    Reader caps(b.data() + kLoginRecordSize + 3, len);
    li.has_capability = true;
    // Type 1 fills the request mask and type 2 the response mask; other types are skipped. A
    // truncated entry stops the loop, but masks already read are kept.
    while (caps.left() >= 2) {
      std::uint32_t type = caps.u8();
      std::size_t n = caps.u8();
      std::string mask = caps.bytes(n);
      if (caps.failed()) break;
      if (type == 1) li.request_mask = mask;
      if (type == 2) li.response_mask = mask;
    }
  }
  return true;
}

Session::Session(const Shared& shared, int fd, long id) : sh_(shared), conn_(fd), id_(id) {
  // The session id doubles as the spid reported to SQL.
  vars_.spid = id;
}

void Session::log(const std::string& event, const std::string& detail) {
  if (sh_.log) sh_.log->write(id_, event, detail);
}

void Session::log_headers(const Message& m) {
  for (const auto& h : m.headers) log("packet", describe_header(h));
}

void Session::run() {
  log("connect");
  if (login()) serve();
  // The event registry forgets this session whether or not login succeeded.
  if (sh_.events) sh_.events->forget(id_);
  log("close");
}

bool Session::login() {
  Message m;
  ReadStatus st = conn_.read_message(m, -1);
  // Even a packet too short for its header has its header logged before the session ends.
  if (st == ReadStatus::bad_packet) {
    log_headers(m);
    log("protocol", "packet length below 8");
    return false;
  }
  if (st != ReadStatus::ok) return false;
  log_headers(m);
  if (m.type != kPacketLogin) {
    log("protocol", "expected a login packet");
    return false;
  }
  LoginInfo li;
  if (!parse_login(m.body, li)) {
    log("protocol", "login record too short");
    return false;
  }
  log("login", "user=" + li.user + " password=" + li.password + " host=" + li.host + " app=" + li.app +
                   " server=" + li.server + " language=" + li.language + " charset=" + li.charset +
                   " packetsize=" + li.packet_text + " encrypted=" + (li.encrypted ? "1" : "0") +
                   " capability=" + (li.has_capability ? "1" : "0"));
  // The hex dump is capped at 2048 bytes of the body.
  log("loginhex", hex_digits(m.body.data(), std::min<std::size_t>(m.body.size(), 2048)));  // a login is ~600 bytes
  // A scripted login action replaces the normal login entirely, and every branch ends the session
  // after acting.
  if (auto r = sh_.script->take_login_breach()) {
    switch (r->action) {
      case Action::silent_login:
        log("script", "login silent");
        wait_silently(r->seconds, false);
        return false;
      case Action::refuse_login:
        log("script", "login refuse");
        send_login_refusal();
        return false;
      case Action::redirect: {
        log("script", "login redirect " + r->text);
        Bytes b;
        put_message(b, false, 4014, 1, 10, "Login redirected to node '" + r->text + "'.", sh_.cfg->server_name, "",
                    0);
        put_done(b, kDoneError, 0, 0);
        ReplyWriter w(&conn_, 512);
        w.put(b);
        w.finish();
        return false;
      }
      default:
        misbehave(*r, std::string());
        return false;
    }
  }
  if (li.encrypted) return negotiate_encrypted(li);
  auto u = sh_.cfg->users.find(li.user);
  // An unknown user and a wrong password get the same refusal.
  if (u == sh_.cfg->users.end() || u->second != li.password) {
    send_login_refusal();
    return false;
  }
  return send_login_success(li);
}

void Session::send_login_refusal() {
  Bytes b;
  put_message(b, true, 4002, 1, 14, "Login incorrect.", sh_.cfg->server_name, "", 0);
  put_done(b, kDoneError, 0, 0);
  ReplyWriter w(&conn_, 512);
  w.put(b);
  w.finish();
}

bool Session::send_login_success(const LoginInfo& li) {
  long asked = 0;
  std::size_t granted = 512;
  // The asked size is clamped to 512..65535: "1024" gives 1024, "100" gives 512 and "70000" gives
  // 65535. Unparsable text keeps 512, and a scripted packet_size action overrides either.
  if (parse_long(li.packet_text, asked)) granted = static_cast<std::size_t>(std::clamp(asked, 512L, 65535L));
  if (auto r = sh_.script->take_login(Action::packet_size)) granted = static_cast<std::size_t>(r->value);
  if (!li.language.empty()) language_ = li.language;
  std::string error;
  auto db = sh_.cfg->databases.find("master");
  // With no master entry configured, an empty path is passed to open.
  if (!sql_.open(db == sh_.cfg->databases.end() ? std::string() : db->second, error)) {
    log("protocol", "cannot open the database: " + error);
    Bytes b;
    put_message(b, true, 4060, 1, 11, "Cannot open the session's database.", sh_.cfg->server_name, "", 0);
    put_done(b, kDoneError, 0, 0);
    ReplyWriter w(&conn_, 512);
    w.put(b);
    w.finish();
    return false;
  }
  Bytes b;
  put_loginack(b, 5, kProgram);
  put_envchange(b, 1, database_, "");
  put_envchange(b, 2, language_, "");
  put_envchange(b, 3, sh_.cfg->charset, "");
  sql_.set_name(database_);
  // The packet-size change is sent only when it differs from the default, reporting 512 as the
  // value before.
  if (granted != 512) put_envchange(b, 4, std::to_string(granted), "512");
  if (li.has_capability) put_capability(b, li.request_mask, li.response_mask);
  put_done(b, 0, 0, 0);
  ReplyWriter w(&conn_, 512);
  w.put(b);
  bool ok = w.finish();
  // Set after the reply is written, so the login reply itself uses 512-byte packets.
  packet_size_ = granted;
  return ok;
}

bool Session::negotiate_encrypted(const LoginInfo& li) {
  std::string key = "\x51\x6f\x72\x65\x6c\x4b\x65\x79";
  // The last key byte is XORed with the low byte of the session id, so sessions whose ids differ
  // there get different keys.
  key[7] = static_cast<char>(key[7] ^ static_cast<char>(id_ & 0xff));
  Bytes b;
  // LOGINACK status 7 tells the client that negotiation follows. MSG 1 with its parameter carries
  // the key.
  put_loginack(b, 7, kProgram);
  put_msg(b, 1, true);
  put_params(b, {Param{"", kTypeVarBinary, key}});
  put_done(b, 0, 0, 0);
  {
    ReplyWriter w(&conn_, 512);
    w.put(b);
    if (!w.finish()) return false;
  }
  Message m;
  ReadStatus st = conn_.read_message(m, -1);
  if (st != ReadStatus::ok) return false;
  log_headers(m);
  // MSG tokens, each followed by its parameter formats and values.
  Reader r(m.body.data(), m.body.size());
  std::string login_pw;
  bool got_login = false;
  // The answer is a sequence of MSG tokens: a length byte, a status byte and a two-byte id. Any
  // length beyond 3 is skipped as extra bytes.
  while (r.left() > 0 && !r.failed()) {
    if (r.u8() != kTokMsg) {
      log("protocol", "expected a MSG token in the negotiation");
      return false;
    }
    std::size_t len = r.u8();
    std::uint32_t status = r.u8();
    std::uint32_t id = r.u16();
    if (len != 3) r.skip(len > 3 ? len - 3 : 0);
    std::vector<std::string> values;
    // Status bit 1 means parameters follow. The format section is parsed by its own reader bounded
    // by the declared length, while r skips past it.
    if (status & 1) {
      if (r.u8() != kTokParamFmt) {
        log("protocol", "expected PARAMFMT");
        return false;
      }
      std::size_t flen = r.u16();
      Reader f(m.body.data() + r.pos(), std::min(flen, r.left()));
      r.skip(flen);
      std::size_t count = f.u16();
      std::vector<std::uint8_t> types;
      for (std::size_t i = 0; i < count && !f.failed(); ++i) {
        f.skip(f.u8());  // name
        f.u8();          // status
        f.u32();         // user type
        std::uint8_t t = static_cast<std::uint8_t>(f.u8());
        f.u8();  // maximum length
        f.skip(f.u8());  // locale
        types.push_back(t);
      }
      if (r.u8() != kTokParams) {
        log("protocol", "expected PARAMS");
        return false;
      }
      // One value per declared parameter, each a length byte followed by that many bytes.
      for (std::size_t i = 0; i < types.size(); ++i) values.push_back(r.bytes(r.u8()));
    }
    log("msg", std::to_string(id) + (values.empty() ? "" : " " + hex_digits(values[0])));
    // The first value of MSG 2 is taken as the encrypted password; a later MSG 2 replaces it.
    if (id == 2 && !values.empty()) {
      login_pw = values[0];
      got_login = true;
    }
  }
  auto u = sh_.cfg->users.find(li.user);
  std::string expected, clear;
  // The configured password is encrypted with the same key and compared byte for byte with what
  // the client sent.
  bool ok = got_login && u != sh_.cfg->users.end() && encrypt_login_password(u->second, key, expected) &&
            expected == login_pw;
  if (got_login && decrypt_login_password(key, login_pw, clear)) log("login", "decrypted password=" + clear);
  if (!ok) {
    send_login_refusal();
    return false;
  }
  return send_login_success(li);
}

// Waits until the deadline, polling for at most one second at a time so that time left is
// rechecked. Attention is acknowledged only when answer_attention is set; any other message is
// logged and dropped.
Session::Wait Session::wait_silently(double seconds, bool answer_attention) {
  const std::int64_t deadline = platform::plat_deadline_ms(seconds);
  for (;;) {
    std::int64_t left = deadline - platform::plat_now_ms();
    if (left <= 0) return Wait::elapsed;
    pollfd pfd{conn_.fd(), POLLIN, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
    // An interrupted poll is retried; any other poll failure counts as a closed connection.
    if (r < 0 && errno != EINTR) return Wait::closed;
    if (r <= 0) continue;
    char c;
    // Peeking zero bytes after readiness means the peer closed.
    if (::recv(conn_.fd(), &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return Wait::closed;
    Message m;
    if (conn_.read_message(m, 30000) != ReadStatus::ok) return Wait::closed;
    log_headers(m);
    if (m.type == kPacketAttention) {
      log("attention");
      if (answer_attention) {
        // A nine-byte DONE whose status byte has 0x20 set is the attention acknowledgement.
        static const std::uint8_t ack[] = {0xFD, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        Bytes b;
        b.raw(ack, sizeof ack);
        ReplyWriter w(&conn_, packet_size_);
        w.put(b);
        w.finish();
        return Wait::attention;
      }
    } else {
      log("protocol", "message while the server was silent");
    }
  }
}

void Session::serve() {
  for (;;) {
    Message m;
    ReadStatus st = conn_.read_message(m, -1);
    // Framing errors end the session, while a request the server merely cannot handle gets an
    // error reply and the loop goes on. A failed reply write also ends the session.
    if (st == ReadStatus::bad_packet) {
      log_headers(m);
      log("protocol", "packet length below 8");
      return;
    }
    if (st == ReadStatus::too_long) {
      log("protocol", "message longer than " + std::to_string(kMaxMessage) + " bytes");
      return;
    }
    if (st != ReadStatus::ok) return;
    log_headers(m);
    switch (m.type) {
      case kPacketAttention: {
        log("attention");
        static const std::uint8_t ack[] = {0xFD, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        Bytes b;
        b.raw(ack, sizeof ack);
        ReplyWriter w(&conn_, packet_size_);
        w.put(b);
        if (!w.finish()) return;
        break;
      }
      case kPacketNormal: {
        if (m.body.empty()) {
          log("protocol", "empty message");
          return;
        }
        std::uint8_t tok = m.body[0];
        if (tok == kTokLanguage) {
          Reader r(m.body.data() + 1, m.body.size() - 1);
          std::size_t len = r.u32();
          r.u8();  // status
          std::size_t have = r.left();
          // The declared length counts the status byte, so "select 1" (8 bytes) should carry 9. A
          // mismatch is only logged, and the text is still run.
          if (r.failed() || len == 0 || len - 1 != have)
            log("protocol", "language token length " + std::to_string(len) + " for " + std::to_string(have) +
                                " bytes of text");
          // Text starts at offset 6, after the token byte, the four-byte length and the status
          // byte.
          std::string text(reinterpret_cast<const char*>(m.body.data() + 6), m.body.size() >= 6 ? have : 0);
          if (!batch(text)) return;
        } else if (tok == 0xE6 || tok == 0xE0) {
          if (!answer_rpc(m)) return;
        } else {
          // Any other token gets error 102 and a DONE with the error bit, and the session stays
          // open.
          log("protocol", "unexpected token " + std::to_string(tok));
          Bytes b;
          put_message(b, true, 102, 1, 15, "A request this session did not expect now.", sh_.cfg->server_name, "", 0);
          put_done(b, kDoneError, 0, 0);
          ReplyWriter w(&conn_, packet_size_);
          w.put(b);
          if (!w.finish()) return;
        }
        break;
      }
      case kPacketLanguage:
        // This packet type carries the batch text as its whole body, with no token.
        if (!batch(std::string(m.body.begin(), m.body.end()))) return;
        break;
      case kPacketRpc:
        if (!answer_rpc(m)) return;
        break;
      default:
        // Any packet type not handled above ends the session.
        log("protocol", "unexpected packet type " + std::to_string(m.type));
        return;
    }
  }
}

}  // namespace standin

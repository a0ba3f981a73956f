// The client's transport over TLI: opening and connecting an endpoint for
// one interfaces-file address, and the reader, writer, closer and
// attention senders installed in a connection's net context.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_internal.h"
#include "platform/clock.h"
#include "tli/tli.h"

namespace {

// Pairs a net-type word from an address entry with the number commtype_token returns for it.
struct NetType {
  const char* name;
  int type;
};
// Several words share a number (decnet and dna both give 2), and the order matters because
// commtype_token takes the first name the word is a prefix of.
const NetType kNetTypes[] = {
    {"tcp", 1},     {"tli", 5},          {"tcp-wol", 4},         {"decnet", 2},
    {"dna", 2},     {"stranet", 3},      {"tssnet", 6},          {"tcp_HostAccess", 7},
    {"tcp_exos", 7}, {"tcp_exos_inband", 8}, {"tcp_MacTCP", 8},
};

// Copies `src` into a field of `size` bytes, cut to fit.
void put(char* field, int size, const char* src) {
  // snprintf always ends the field with a NUL, so a source longer than size-1 bytes is cut, and a
  // size of 0 writes nothing.
  std::snprintf(field, static_cast<std::size_t>(size), "%s", src);
}

// Sets or clears non-blocking mode.
void set_nonblocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  // If the flags can't be read, the mode is left as it was and nothing is reported.
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

}  // namespace

int dblib::commtype_token(const char* word) {
  // A null or empty word gives 0, the same as an unknown word.
  if (!word || !*word) return 0;
  std::size_t n = std::strlen(word);
  // The word need only be a prefix: "tcp" gives 1 before "tcp-wol" is reached, "tcp_e" passes
  // "tcp_HostAccess" and gives 7 from "tcp_exos", and "x" gives 0.
  for (const NetType& t : kNetTypes)
    if (std::strncmp(t.name, word, n) == 0) return t.type;
  return 0;
}

int dblib::getxchar(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Returns -1 for anything that is not a hex digit, including the terminating NUL, which is how
  // getxstr finds the end of its text.
  return -1;
}

int dblib::getxstr(unsigned char* dest, int destmax, const char* hex) {
  int n = 0;
  const char* p = hex;
  // Reads digits in pairs up to the first non-hex character; "1f3" gives 0x1f, then 0x30 with the
  // lone last digit as the high nibble, a count of 2; an empty text gives 0.
  while (getxchar(*p) >= 0) {
    int hi = getxchar(*p++);
    bool odd = getxchar(*p) < 0;
    int lo = odd ? 0 : getxchar(*p++);
    // Checked before each write, so a text needing more than destmax bytes returns -1 with the
    // first destmax bytes already written.
    if (n >= destmax) return -1;
    dest[n++] = static_cast<unsigned char>(hi * 16 + lo);
    if (odd) break;
  }
  return n;
}

// Converts an address text into at most `destmax` bytes; the count, or -1
// for an invalid text or one that does not fit.
int dblib::mer_strtodata(unsigned char* dest, int destmax, const char* text) {
  if (!text) return -1;
  int n = 0;
  // A leading backslash must be followed by x, making the rest hex; any other text is copied byte
  // for byte without its terminator, so "abc" gives 3.
  if (text[0] == '\\') {
    if (text[1] != 'x') return -1;
    return getxstr(dest, destmax, text + 2);
  }
  for (const char* p = text; *p; ++p) {
    if (n >= destmax) return -1;
    dest[n++] = static_cast<unsigned char>(*p);
  }
  return n;
}

// Resolves the host (dotted address or name) and rewrites the entry's host
// and address fields in the TLI form: device "/dev/tcp", address
// "\x0002" + port (4 hex digits) + address (8 hex digits) + 16 zeros.
int db__host2ip_svr4(char* host, int hostsize, int* oserr, char* why, int whysize) {
  in_addr addr{};
  // A dotted address is left as it is; only a name is resolved, and only for IPv4.
  if (::inet_aton(host, &addr) == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host, nullptr, &hints, &res);
    if (rc != 0 || !res) {
      // The resolver's number (the system's for EAI_SYSTEM; never -1, which
      // means none) and text, naming the host.
      const int number = rc == EAI_SYSTEM ? errno : rc == -1 || rc == 0 ? EAI_FAIL : rc;
      if (oserr) *oserr = number;
      if (why && whysize > 0)
        std::snprintf(why, static_cast<std::size_t>(whysize), "%s: %s", host,
                      rc == EAI_SYSTEM ? std::strerror(number) : ::gai_strerror(number));
      if (res) ::freeaddrinfo(res);
      return 0;
    }
    // Only the first result's address is used; ai_family AF_INET makes the sockaddr_in cast hold.
    addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    char dotted[INET_ADDRSTRLEN];
    // Only the host field changes here, with the name replaced by its dotted text; a dotted form
    // that would not fit hostsize fails rather than being cut.
    if (!::inet_ntop(AF_INET, &addr, dotted, sizeof dotted) ||
        std::strlen(dotted) >= static_cast<std::size_t>(hostsize))
      return 0;
    put(host, hostsize, dotted);
  }
  return 1;
}

int db__tcp2tli(char* host, int hostsize, char* address, int addrsize, int* oserr, char* why,
                int whysize) {
  // Resolving first makes host dotted, so the inet_aton below can parse it.
  if (!db__host2ip_svr4(host, hostsize, oserr, why, whysize)) return 0;
  in_addr addr{};
  if (::inet_aton(host, &addr) == 0) return 0;
  char* end = nullptr;
  // The port is decimal; text after the digits is ignored, but no digits at all or a value outside
  // 0..65535 fails.
  long port = std::strtol(address, &end, 10);
  if (end == address || port < 0 || port > 65535) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(&addr.s_addr);
  char text[64];
  std::snprintf(text, sizeof text, "\\x0002%04lx%02x%02x%02x%02x0000000000000000", port, b[0],
                b[1], b[2], b[3]);
  // A failure after resolving leaves host in dotted form and address as given; both are rewritten
  // only once every check has passed.
  put(host, hostsize, "/dev/tcp");
  put(address, addrsize, text);
  return 1;
}

// Connects with the login time-out; a non-blocking connect completes when
// the endpoint becomes writable.
static int doconnect(int fd, tli::t_call* call, int timeout, int* err, int* sev, int* oserr) {
  // A zero time-out means a plain blocking connect.
  if (timeout == 0) {
    if (tli::t_connect(fd, call, nullptr) < 0) {
      *err = DBERR_CONNFAIL; *sev = DBSEV_COMM; *oserr = errno;
      return 0;
    }
    return 1;
  }
  set_nonblocking(fd, true);
  if (tli::t_connect(fd, call, nullptr) < 0) {
    // TNODATA from a non-blocking connect means it is still under way; any other error fails at
    // once.
    if (tli::t_errno != TNODATA) {
      *err = DBERR_CONNFAIL; *sev = DBSEV_COMM; *oserr = errno;
      return 0;
    }
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
      r = ::poll(&p, 1, platform::plat_timeout_ms(timeout));
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      *err = DBERR_TIMEOUT; *sev = DBSEV_TIMEOUT; *oserr = -1;
      return 0;
    }
    if (r < 0) {
      *err = DBERR_CONNFAIL; *sev = DBSEV_COMM; *oserr = errno;
      return 0;
    }
    // Collects the peer's answer to finish the connect that poll saw complete.
    if (tli::t_rcvconnect(fd, call) < 0) {
      *err = DBERR_CONNFAIL; *sev = DBSEV_COMM; *oserr = errno;
      return 0;
    }
  }
  // Blocking mode is restored only on success; on failure the caller closes the endpoint.
  set_nonblocking(fd, false);
  return 1;
}

int dblib::tli_address(const iface_entry* entry, tli::t_call* call, int maxaddr) {
  int n = mer_strtodata(reinterpret_cast<unsigned char*>(call->addr.buf),
                        static_cast<int>(call->addr.maxlen), entry->address);
  // Fails when the text is invalid, longer than the provider's maxaddr, or when maxaddr exceeds
  // the buffer t_alloc gave.
  if (n < 0 || n > maxaddr || maxaddr > static_cast<int>(call->addr.maxlen)) return 0;
  // The address always has the provider's full length, zero-filled.
  std::memset(call->addr.buf + n, 0, call->addr.maxlen - static_cast<unsigned>(n));
  // For example, a 5-byte text with maxaddr 16 sends 16 bytes, the last 11 zero.
  call->addr.len = static_cast<unsigned>(maxaddr);
  return 1;
}

// This client never runs inside an open server, so it never waits for I/O
// through one: every transport routine takes its own path.
int db__in_openserver() { return 0; }
int db__sleep_until_io() { return -2; }

int dblib::tli_open(iface_entry* entry, int* rfd, int* wfd, int* err, int* sev, int* oserr,
                    int logintime) {
  tli::t_info info{};
  // entry->host names the transport device to open.
  int fd = tli::t_open(entry->host, O_RDWR, &info);
  if (fd < 0) {
    *err = DBERR_SOCKET; *sev = DBSEV_COMM; *oserr = errno;
    return 0;
  }
  // Only connection-oriented providers are accepted, because the reader and closer act on
  // connection events.
  if (info.servtype != T_COTS && info.servtype != T_COTS_ORD) {
    tli::t_close(fd);
    *err = DBERR_CONNFAIL; *sev = DBSEV_COMM; *oserr = errno;
    return 0;
  }
  // Null requests let the provider choose the local address.
  if (tli::t_bind(fd, nullptr, nullptr) < 0) {
    tli::t_close(fd);
    *err = DBERR_CONNFAIL; *sev = DBSEV_COMM; *oserr = errno;
    return 0;
  }
  auto* call = static_cast<tli::t_call*>(tli::t_alloc(fd, T_CALL_STR, T_ALL));
  if (!call) {
    tli::t_close(fd);
    *err = DBERR_SOCKET; *sev = DBSEV_COMM; *oserr = errno;
    return 0;
  }
  // oserr is -1 because the failure lies in the entry's text, not in a system call.
  if (!tli_address(entry, call, info.addr)) {
    tli::t_free(call, T_CALL_STR);
    tli::t_close(fd);
    *err = DBERR_SOCKET; *sev = DBSEV_COMM; *oserr = -1;
    return 0;
  }
  int ok = doconnect(fd, call, logintime, err, sev, oserr);
  // The call structure is freed on both outcomes; on failure doconnect has already set err, sev
  // and oserr.
  tli::t_free(call, T_CALL_STR);
  if (!ok) {
    tli::t_close(fd);
    return 0;
  }
  *rfd = *wfd = fd;
  // An etsdu of -2 means the provider carries no expedited data, and that case returns -1 instead
  // of 1 so the caller can tell the two apart.
  return info.etsdu == -2 ? -1 : 1;
}

int dblib::tli_read(DBPROCESS* dbproc, BYTE* buf, int len, int /*firstcall*/, int* remaining) {
  int fd = dbproc->net->rfd;
  pollfd p{fd, POLLIN, 0};
  // A short wait: with no data it returns -1 and counts down *remaining when positive, leaving the
  // caller to decide whether to wait again.
  int r = ::poll(&p, 1, platform::plat_timeout_ms(1.0));
  if (r < 0) {
    // -3 reports an interrupted wait without marking the connection dead.
    if (errno == EINTR) return -3;
    int e = errno;
    dbsetdead(dbproc);
    db__raise(dbproc, DBERR_SRVFAIL, DBSEV_COMM, e);
    return -2;
  }
  if (r == 0) {
    if (*remaining > 0) --*remaining;
    return -1;
  }
  for (;;) {
    int flags = 0;
    int n = tli::t_rcv(fd, reinterpret_cast<char*>(buf), static_cast<unsigned>(len), &flags);
    if (n > 0) return n;
    if (n == 0) {
      int ev = tli::t_look(fd);
      // A zero-length receive with no event pending, or with only more data pending, is not
      // treated as an end.
      if (ev == 0 || ev == T_DATA) return -1;  // nothing after all; poll again
      dbsetdead(dbproc);
      db__raise(dbproc, DBERR_EOFSRV, DBSEV_COMM);
      return -2;
    }
    if (tli::t_errno == TSYSERR && errno == EINTR) return -3;
    if (tli::t_errno == TNODATA) return -1;
    // TLOOK means an event arrived: a disconnect or orderly release is reported as the server's
    // end of file, anything else as a read failure; each -2 return marks the connection dead and
    // raises an error first.
    if (tli::t_errno == TLOOK) {
      int ev = tli::t_look(fd);
      dbsetdead(dbproc);
      if (ev == T_DISCONNECT || ev == T_ORDREL) db__raise(dbproc, DBERR_EOFSRV, DBSEV_COMM);
      else db__raise(dbproc, DBERR_READFAIL, DBSEV_COMM, errno);
      return -2;
    }
    dbsetdead(dbproc);
    db__raise(dbproc, DBERR_READFAIL, DBSEV_COMM, errno);
    return -2;
  }
}

int dblib::tli_write(DBPROCESS* dbproc, const BYTE* buf, int len, int /*eom*/) {
  int n = tli::t_snd(dbproc->net->wfd, reinterpret_cast<const char*>(buf),
                     static_cast<unsigned>(len), 0);
  // A short count is returned as it is, and the caller must send the rest.
  if (n >= 0) return n;
  if (tli::t_errno == TSYSERR && errno == EINTR) return -3;
  // errno is saved before dbsetdead and db__raise can change it.
  int e = errno;
  dbsetdead(dbproc);
  db__raise(dbproc, DBERR_WRITFAIL, DBSEV_COMM, e);
  return -2;
}

int dblib::tli_close_connection(DBPROCESS* dbproc) {
  int fd = dbproc->net->rfd;
  // The descriptors are set to -1 below, so a second call returns 1 at once.
  if (fd < 0) return 1;
  tli::t_info info{};
  tli::t_getinfo(fd, &info);
  // For T_COTS the connection ends by disconnect: a pending disconnect from the peer is received,
  // otherwise one is sent.
  if (info.servtype == T_COTS) {
    if (tli::t_look(fd) == T_DISCONNECT) tli::t_rcvdis(fd, nullptr);
    else tli::t_snddis(fd, nullptr);
  }
  // The orderly-release step then receives a pending disconnect or release, or sends its own
  // release.
  if (info.servtype == T_COTS || info.servtype == T_COTS_ORD) {
    int ev = tli::t_look(fd);
    if (ev == T_DISCONNECT) tli::t_rcvdis(fd, nullptr);
    else if (ev == T_ORDREL) tli::t_rcvrel(fd);
    else tli::t_sndrel(fd);
  }
  // Cleared before t_close, so the connection no longer holds the descriptor even if closing
  // fails.
  dbproc->net->rfd = dbproc->net->wfd = -1;
  if (tli::t_close(fd) < 0) {
    int e = errno;
    dbsetdead(dbproc);
    db__raise(dbproc, DBERR_NETCLOSE, DBSEV_COMM, e);
    return 0;
  }
  return 1;
}

int dblib::tli_sendattn_oob(DBPROCESS* dbproc, int attnbyte) {
  char b = static_cast<char>(attnbyte);
  // The attention goes out as one expedited byte; anything but a full one-byte send marks the
  // connection dead.
  if (tli::t_snd(dbproc->net->wfd, &b, 1, T_EXPEDITED) != 1) {
    int e = errno;
    dbsetdead(dbproc);
    db__raise(dbproc, DBERR_OOBSEND, DBSEV_COMM, e);
    return 0;
  }
  return 1;
}

int dblib::tli_sendattn_inband(DBPROCESS* dbproc, int) {
  static const char kAttn[8] = {6, 1, 0, 8, 0, 0, 0, 1};
  int sent = 0;
  // Loops until all eight bytes are sent, retrying on EINTR; a send of zero bytes counts as a
  // failure, and attnbyte is not used.
  while (sent < 8) {
    int n = tli::t_snd(dbproc->net->wfd, kAttn + sent, static_cast<unsigned>(8 - sent), 0);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && tli::t_errno == TSYSERR && errno == EINTR) continue;
    int e = errno;
    dbsetdead(dbproc);
    db__raise(dbproc, DBERR_OOBSEND, DBSEV_COMM, e);
    return 0;
  }
  return 1;
}

int dblib::tli_sendattn_unknown(DBPROCESS* dbproc, int attnbyte) {
  // At protocol level 0 each attention goes out of band without fixing the choice.
  if (dbproc->protolevel == 0) return tli_sendattn_oob(dbproc, attnbyte);
  // Otherwise the sender is chosen once, out of band below level 7 and in band from 7, and
  // installed so later attentions call it directly; level 5 keeps out of band, level 7 sends the
  // packet.
  dbproc->net->attn = dbproc->protolevel < 7 ? tli_sendattn_oob : tli_sendattn_inband;
  return dbproc->net->attn(dbproc, attnbyte);
}

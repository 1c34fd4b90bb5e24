#include "cli/dev_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "assets/assets.hpp"

namespace quillet::cli {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kTokenHeader = "X-Quillet-Token";

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Time allowed for one request to arrive whole (request line, headers and
// body) from the moment its connection is accepted, and for each read or
// write.
constexpr milliseconds kRequestDeadline{5000};
constexpr milliseconds kIoTimeout{5000};
// Connections that may wait to be accepted.
constexpr int kListenBacklog = 128;

// When the connection a worker is serving was accepted (set by
// AcceptStampedPool before the worker starts on it).
thread_local Clock::time_point accepted_at{};

// The server's worker pool, noting when each connection was accepted: a
// connection that waited in the queue behind slow clients has used up part
// of its deadline already, so slow clients cannot push a valid call's answer
// back by a deadline each.
class AcceptStampedPool final : public httplib::TaskQueue {
 public:
  AcceptStampedPool() : pool_(CPPHTTPLIB_THREAD_POOL_COUNT) {}
  void enqueue(std::function<void()> fn) override {
    pool_.enqueue([fn = std::move(fn), at = Clock::now()] {
      accepted_at = at;
      fn();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
};

// A connection's socket whose reads all end at one deadline: each read waits
// at most until then; after it, only bytes that have already arrived are
// read (a whole request that waited in the queue is still answered). A
// client sending a byte every few seconds is dropped at the deadline instead
// of holding a worker for as long as it likes.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int sock, Clock::time_point read_deadline)
      : sock_(sock), read_deadline_(read_deadline) {}

  bool is_readable() const override { return wait_for(POLLIN, true); }
  bool is_writable() const override { return wait_for(POLLOUT, false); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (offset_ == filled_) {
      if (!is_readable()) return -1;
      ssize_t n = 0;
      do n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      offset_ = 0;
      filled_ = static_cast<std::size_t>(n);
    }
    const std::size_t count = std::min(size, filled_ - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, count);
    offset_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n = 0;
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool wait_for(short events, bool reading) const {
    auto limit = kIoTimeout;
    if (reading) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(read_deadline_ - Clock::now()) + milliseconds(1);
      limit = std::clamp(left, milliseconds(0), limit);
    }
    pollfd p{sock_, events, 0};
    int r = 0;
    do r = ::poll(&p, 1, static_cast<int>(limit.count()));
    while (r < 0 && errno == EINTR);
    return r > 0;
  }

  void address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    char text[INET_ADDRSTRLEN] = {};
    if (query(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET &&
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)) != nullptr) {
      ip = text;
      port = ntohs(address.sin_port);
    }
  }

  int sock_;
  Clock::time_point read_deadline_;
  std::array<char, 4096> buffer_{};
  std::size_t offset_ = 0;
  std::size_t filled_ = 0;
};

// One request per connection, read within kRequestDeadline of its accept;
// the response closes the connection.
class DevServer final : public httplib::Server {
 public:
  DevServer() {
    new_task_queue = [] { return new AcceptStampedPool(); };
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    const auto accepted = accepted_at != Clock::time_point{} ? accepted_at : Clock::now();
    DeadlineStream stream(sock, accepted + kRequestDeadline);
    bool closed = false;
    const bool ok = process_request(stream, true, closed, nullptr);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

// 128 random bits in hex, new at every start.
std::string random_token() {
  std::random_device device;
  std::string out;
  static const char* kHex = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const unsigned word = device();
    for (int shift = 0; shift < 16; shift += 4) out += kHex[(word >> shift) & 0xf];
  }
  return out;
}

// Compares without stopping at the first difference.
bool same_token(const std::string& given, const std::string& expected) {
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

void refuse(httplib::Response& res, int status, const char* error) {
  res.status = status;
  res.set_content(std::string(R"({"error":")") + error + R"("})", "application/json");
}

// Whether a Content-Type value names the JSON media type itself: type and
// subtype compared whole and without case, parameters such as a charset
// allowed after a ";" ("application/jsonp" or "application/json-seq" are
// other types).
bool is_json_media_type(std::string_view value) {
  const auto trim = [](std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string_view{};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
  };
  const std::string_view type = trim(value.substr(0, value.find(';')));
  constexpr std::string_view kJson = "application/json";
  return type.size() == kJson.size() &&
         std::equal(type.begin(), type.end(), kJson.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

void security_headers(httplib::Response& res) {
  // The policy forbids framing (frame-ancestors); X-Frame-Options says the
  // same to browsers that predate it.
  res.set_header("Content-Security-Policy", std::string(assets::content_security_policy()));
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

}  // namespace

int run_dev_server(std::uint16_t port, const bridge::Registry& table) {
  DevServer server;
  int bound_port = 0;
  std::mutex call_lock;  // calls run one at a time, like in the window
  const std::string token = random_token();

  const auto own_origin = [&bound_port](const std::string& origin) {
    const std::string p = std::to_string(bound_port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  };
  const auto own_host = [&bound_port](const std::string& value) {
    const std::string p = std::to_string(bound_port);
    return value == "127.0.0.1:" + p || value == "localhost:" + p;
  };

  // Bounded requests: a body is at most what the bridge parses, and a client
  // too slow to send its whole request in time is dropped (DevServer) instead
  // of holding a worker.
  server.set_payload_max_length(bridge::kMaxRequestBytes);

  // Runs once the headers are in, before any body is read: other Host names
  // (DNS rebinding), and for /__invoke other origins, other content types and
  // callers without this run's token, are refused without reading further.
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (!own_host(req.get_header_value("Host"))) {
      res.status = 403;
      res.set_content("forbidden host", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path != "/__invoke") return httplib::Server::HandlerResponse::Unhandled;
    security_headers(res);
    if (req.method != "POST") {
      refuse(res, 405, "expected POST");
    } else if (!own_origin(req.get_header_value("Origin"))) {
      refuse(res, 403, "forbidden origin");
    } else if (!is_json_media_type(req.get_header_value("Content-Type"))) {
      refuse(res, 415, "expected application/json");
    } else if (!same_token(req.get_header_value(kTokenHeader), token)) {
      refuse(res, 403, "missing or wrong token: open the address the server printed");
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  });

  // The body is read here, piece by piece, and refused as soon as it passes
  // the size limit: the library's own cap applies only to a body announced
  // by its Content-Length, while a chunked body (or one that runs to the
  // end of the connection) would be read whole first.
  server.Post("/__invoke", [&](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& read_body) {
    security_headers(res);
    res.set_header("Connection", "close");
    if (req.has_header("Content-Length")) {
      const std::string announced = req.get_header_value("Content-Length");
      std::uint64_t length = 0;
      const auto [end, error] =
          std::from_chars(announced.data(), announced.data() + announced.size(), length);
      if (error == std::errc::result_out_of_range ||
          (error == std::errc{} && length > bridge::kMaxRequestBytes)) {
        refuse(res, 413, "request body over the size limit");
        return;
      }
    }
    std::string body;
    bool over_limit = false;
    const bool whole = read_body([&](const char* data, std::size_t length) {
      if (length > bridge::kMaxRequestBytes - body.size()) {
        over_limit = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (over_limit) {
      refuse(res, 413, "request body over the size limit");
      return;
    }
    if (!whole) {
      refuse(res, 400, "incomplete request body");
      return;
    }
    std::string reply;
    {
      std::lock_guard<std::mutex> guard(call_lock);
      reply = table.call_request(body).envelope_text();
    }
    res.set_content(reply, "application/json");
  });

  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    security_headers(res);
    const auto resolved = assets::resolve(req.path);
    if (resolved.file == nullptr) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    auto body = assets::decompress(*resolved.file);
    if (!body) {
      res.status = 500;
      res.set_content("corrupt asset", "text/plain");
      return;
    }
    res.set_content(*body, std::string(resolved.file->mime));  // httplib copies the body
  });

  // The library listens with a backlog of 5, fixed in its build: beyond
  // that, the kernel drops the handshakes of a burst of connections and each
  // dropped client retries only after 1, 2, 4... seconds, so a crowd of slow
  // clients could hold a valid call back far longer than one deadline. The
  // listening socket is noted as it is made and given a longer queue once
  // bound (listen() again on a listening socket only changes its backlog).
  int listening = -1;
  server.set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  if (port == 0) {
    bound_port = server.bind_to_any_port(kLoopback);
  } else {
    bound_port = server.bind_to_port(kLoopback, port) ? port : -1;
  }
  if (bound_port <= 0) {
    std::cerr << "cannot listen on " << kLoopback << ":" << port << "\n";
    return 1;
  }
  if (listening >= 0) ::listen(listening, kListenBacklog);
  // The page keeps the token of this address for its session and sends it
  // with every call.
  std::cout << "Quillet dev server on http://" << kLoopback << ":" << bound_port
            << "/?token=" << token << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}

}  // namespace quillet::cli

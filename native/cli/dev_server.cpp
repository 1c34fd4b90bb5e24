#include "cli/dev_server.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <random>
#include <string>

#include "assets/assets.hpp"

namespace quillet::cli {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kTokenHeader = "X-Quillet-Token";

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

void security_headers(httplib::Response& res) {
  res.set_header("Content-Security-Policy", std::string(assets::content_security_policy()));
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

}  // namespace

int run_dev_server(std::uint16_t port, const bridge::Registry& table) {
  httplib::Server server;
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
  // that stops sending is dropped instead of holding a worker.
  server.set_payload_max_length(bridge::kMaxRequestBytes);
  server.set_read_timeout(std::chrono::seconds(5));
  server.set_write_timeout(std::chrono::seconds(5));
  server.set_keep_alive_timeout(5);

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
    } else if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      refuse(res, 415, "expected application/json");
    } else if (!same_token(req.get_header_value(kTokenHeader), token)) {
      refuse(res, 403, "missing or wrong token: open the address the server printed");
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Post("/__invoke", [&](const httplib::Request& req, httplib::Response& res) {
    security_headers(res);
    std::string reply;
    {
      std::lock_guard<std::mutex> guard(call_lock);
      reply = table.call_request(req.body).envelope_text();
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
    res.set_content(std::move(*body), std::string(resolved.file->mime));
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
  // The page keeps the token of this address for its session and sends it
  // with every call.
  std::cout << "Quillet dev server on http://" << kLoopback << ":" << bound_port
            << "/?token=" << token << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}

}  // namespace quillet::cli

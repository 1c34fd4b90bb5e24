#include "cli/dev_server.hpp"

#include <httplib.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "assets/assets.hpp"

namespace quillet::cli {
namespace {

constexpr const char* kLoopback = "127.0.0.1";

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

  const auto own_origin = [&bound_port](const std::string& origin) {
    const std::string p = std::to_string(bound_port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  };
  const auto own_host = [&bound_port](const std::string& value) {
    const std::string p = std::to_string(bound_port);
    return value == "127.0.0.1:" + p || value == "localhost:" + p;
  };

  // Refuse other Host names before anything else (DNS rebinding).
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (!own_host(req.get_header_value("Host"))) {
      res.status = 403;
      res.set_content("forbidden host", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post("/__invoke", [&](const httplib::Request& req, httplib::Response& res) {
    security_headers(res);
    if (!own_origin(req.get_header_value("Origin"))) {
      res.status = 403;
      res.set_content(R"({"error":"forbidden origin"})", "application/json");
      return;
    }
    const std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) != 0) {
      res.status = 415;
      res.set_content(R"({"error":"expected application/json"})", "application/json");
      return;
    }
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
  std::cout << "Quillet dev server on http://" << kLoopback << ":" << bound_port << "/"
            << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}

}  // namespace quillet::cli

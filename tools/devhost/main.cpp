// devhost --config-dir DIR [--port N] [--token T]
// The application and its page over a loopback HTTP bridge, so a real browser can drive the
// real App. DIR stands for the per-user configuration directory (state lives in DIR/"Vesper DB").
// Prints "devhost listening on http://127.0.0.1:PORT/?token=TOKEN" once ready; SIGTERM or
// SIGINT runs the shutdown hook and exits with status 0.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.h"
#include "base/context.h"
#include "base/random.h"
#include "event_hub.h"
#include "routes.h"
#include "scripted_shell.h"

namespace {

int usage(const char* why) {
  std::fprintf(stderr, "devhost: %s\nusage: devhost --config-dir DIR [--port N] [--token T]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vesper;
  std::string config_dir, token;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage(("missing value for " + arg).c_str());
    const std::string value = argv[++i];
    if (arg == "--config-dir") {
      config_dir = value;
    } else if (arg == "--port") {
      char* end = nullptr;
      const long p = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || p < 0 || p > 65535) return usage("bad port");
      port = static_cast<int>(p);
    } else if (arg == "--token") {
      token = value;
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }
  if (config_dir.empty()) return usage("--config-dir is required");
  if (token.empty()) token = base::RandomHex(16);
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(config_dir, ec);
  if (!ec) config_dir = absolute.lexically_normal().string();

  // Signals are taken by sigwait below: block them before any thread starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  devhost::EventHub hub;
  devhost::ScriptedShell shell(hub);
  app::App app;
  base::CancelContext app_ctx = base::WithCancel(base::Background());
  app.startup(&shell, app_ctx.ctx, config_dir);

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_timeout(1);
  devhost::InstallRoutes(server, app, shell, hub, token);
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "devhost: cannot listen on 127.0.0.1\n");
    return 1;
  }

  std::atomic<bool> stopping = false;
  std::atomic<bool> failed = false;
  std::thread serve([&] {
    if (!server.listen_after_bind() && !stopping) {
      failed = true;
      kill(getpid(), SIGTERM);  // wakes sigwait
    }
  });
  std::printf("devhost listening on http://127.0.0.1:%d/?token=%s\n", port, token.c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop_signals, &sig);
  stopping = true;
  app.shutdown();
  app_ctx.cancel();  // running calls end quickly
  hub.Close();       // event streams end
  server.stop();
  serve.join();
  return failed ? 1 : 0;
}

// The test host's HTTP contract, installed on a cpp-httplib server:
//   POST /call/<Operation>  (Bearer token) JSON array of arguments -> {"result": ...} or
//                           {"error": "..."}; 401 without the token, 404 for an unknown name
//   GET  /events?token=T    Server-Sent Events ("event: task:updated", the task as data)
//   POST /events            (token) a Task: sent through the application's own emit path
//   POST /dialogs           (token) JSON array of answers for the next native dialogs
//   GET  /dialogs           (token) the dialogs shown so far
//   GET  /, /bridge.js, /assets/...  the embedded page, with the bridge script loaded first
// Handlers run on the server's threads.
#pragma once

#include <httplib.h>

#include <string>

#include "app/app.h"
#include "event_hub.h"
#include "scripted_shell.h"

namespace vesper::devhost {

void InstallRoutes(httplib::Server& server, app::App& app, ScriptedShell& shell, EventHub& hub,
                   const std::string& token);

// Compares in time that depends on the lengths only.
bool TokenMatches(const std::string& given, const std::string& token);

}  // namespace vesper::devhost

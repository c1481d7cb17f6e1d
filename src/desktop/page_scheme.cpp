/*
 * Serves the vesper scheme from the embedded files. Each request's path is looked up in them: a
 * missing file ends the request with a not-found error, and a found file is streamed straight from
 * its embedded bytes with its content type and status 200. Registration also marks the scheme as
 * secure and CORS-enabled for the page.
 */
#include "desktop/page_scheme.h"

#include <string>

#include "desktop/page_files.h"

namespace vesper::desktop {
namespace {

void servePage(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request with no path gets the index page.
  const PageFile* file = FindPageFile(path != nullptr ? path : "/");
  if (file == nullptr) {
    GError* err =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path != nullptr ? path : "");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The data are static for the life of the process: no copy, no free.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      file->data.data(), static_cast<gssize>(file->data.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->data.size()));
  const std::string type(file->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void RegisterPageScheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, servePage, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace vesper::desktop

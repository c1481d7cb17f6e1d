// window_probe: the X11 side of the window tests, so they need no window manager.
//   window_probe wait TITLE SECONDS   print the id of the mapped top-level window titled TITLE
//   window_probe shot ID FILE.png     save the window's pixels; print how many colours it shows
//   window_probe close ID             ask the window to close, as a window manager would
// Exit status 0 on success, 1 with a message on standard error otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// Reports a failure on standard error and returns exit status 1, so every caller can write `return
// fail(...)` and main passes that status straight out.
int fail(const std::string& message) {
  std::fprintf(stderr, "window_probe: %s\n", message.c_str());
  return 1;
}

// Reads the UTF-8 _NET_WM_NAME property first, asking for up to 1024 32-bit units. Only when that
// read fails or gives no data does it fall back to WM_NAME through XFetchName. Gives an empty
// string when neither property is set.
std::string titleOf(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    // For an 8-bit UTF8_STRING property, count is the byte length of the title. Xlib allocated the
    // buffer, so it is released with XFree.
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Depth-first search below `parent` for the first viewable child whose title equals `title`. A
// child that does not match is searched `depth` more levels down. The first hit stops the loop,
// and 0 means nothing was found. With depth 2 from the root, as wait uses it, the search covers
// the root's children and two levels beneath them.
Window find(Display* d, Window parent, const std::string& title, int depth) {
  Window root, up, *children = nullptr;
  unsigned int n = 0;
  // A failed XQueryTree, such as for a window that has just gone away, counts as not found.
  if (!XQueryTree(d, parent, &root, &up, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && found == 0; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        titleOf(d, children[i]) == title) {
      found = children[i];
    } else if (depth > 0) {
      found = find(d, children[i], title, depth - 1);
    }
  }
  // XQueryTree allocated the child list, and this single free covers both the found and the
  // not-found path.
  if (children != nullptr) XFree(children);
  return found;
}

// Polls every 100 ms until the deadline. A SECONDS of 0 or less, or text that atof reads as 0,
// fails at once without a single search.
int wait(Display* d, const std::string& title, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (Window w = find(d, DefaultRootWindow(d), title, 2)) {
      // The 0x prefix lets strtoul with base 0 in main read this id back for shot and close.
      std::printf("0x%lx\n", w);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return fail("no window titled \"" + title + "\"");
}

// Copies the whole window at its current size into a client-side image. It converts every pixel to
// packed 8-bit RGB for gdk-pixbuf and collects the distinct raw pixel values along the way. The
// colour count is printed only after the PNG has been saved.
int shot(Display* d, Window w, const char* file) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return fail("no such window");
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (image == nullptr) return fail("cannot read the window's pixels");
  std::vector<guchar> rgb(static_cast<size_t>(a.width) * a.height * 3);
  std::unordered_set<unsigned long> colours;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      colours.insert(p);
      guchar* out = &rgb[(static_cast<size_t>(y) * a.width + x) * 3];
      // The fixed shifts place the bytes of a pixel laid out as 0xRRGGBB into out[0..2]; for
      // example, 0x336699 gives 0x33, 0x66 and 0x99.
      out[0] = (p & image->red_mask) >> 16;
      out[1] = (p & image->green_mask) >> 8;
      out[2] = p & image->blue_mask;
    }
  }
  XDestroyImage(image);
  // The pixbuf wraps rgb's memory with no destroy function, so rgb must outlive it. It is
  // unreferenced before rgb goes out of scope. The row stride is width*3, with no padding.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, a.width,
                                               a.height, a.width * 3, nullptr, nullptr);
  GError* err = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, file, "png", &err, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The message is copied before g_error_free releases the GError that holds it.
    std::string message = err->message;
    g_error_free(err);
    return fail(message);
  }
  // The count is of raw pixel values, so a window of one flat colour prints 1.
  std::printf("%zu\n", colours.size());
  return 0;
}

// Sends the WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, which a client that registered
// that protocol treats as a request to close.
int close(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  // XSync flushes the request and waits until the server has processed it, so the event is sent
  // before main closes the display. Status 0 says nothing about whether the window actually
  // closed.
  XSync(d, False);
  return 0;
}

}  // namespace

// Fewer than two arguments are refused before the display is opened. Each command then needs its
// exact argument count, and the display is closed on every path once it is open.
int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: window_probe wait|shot|close ...");
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return fail("cannot open the display");
  const std::string cmd = argv[1];
  int rc;
  if (cmd == "wait" && argc == 4) {
    rc = wait(d, argv[2], std::atof(argv[3]));
  } else if (cmd == "shot" && argc == 4) {
    // Base 0 accepts the 0x-prefixed id that wait prints, as well as decimal.
    rc = shot(d, std::strtoul(argv[2], nullptr, 0), argv[3]);
  } else if (cmd == "close" && argc == 3) {
    rc = close(d, std::strtoul(argv[2], nullptr, 0));
  } else {
    rc = fail("bad arguments");
  }
  XCloseDisplay(d);
  return rc;
}

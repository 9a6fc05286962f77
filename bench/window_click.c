/* A person's click in a window, for the window benches: finds the top-level
   window whose title holds NAME, moves the pointer to X,Y inside it and
   clicks the first button (XTest), or with -s only writes the window as it
   shows now (binary PPM) to look at where a bench clicks and what it opened.
     window_click [-t TIMEOUT_S] NAME X Y
     window_click [-t TIMEOUT_S] -s SNAPSHOT.ppm NAME
   Exits 1 when no such window came within the time-out. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int titled(Display *d, Window w, const char *name) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *text = NULL;
  int hit = 0;
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False, utf8, &type, &format, &count,
                         &after, &text) == Success && text) {
    hit = type == utf8 && strstr((const char *)text, name) != NULL;
    XFree(text);
    if (hit) return 1;
  }
  char *title = NULL;
  if (XFetchName(d, w, &title) && title) {
    hit = strstr(title, name) != NULL;
    XFree(title);
  }
  return hit;
}

/* The first viewable window below `w` (to a small depth) whose title holds `name`. */
static Window find(Display *d, Window w, const char *name, int depth) {
  XWindowAttributes a;
  if (titled(d, w, name) && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  if (depth > 3) return 0;
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find(d, kids[i], name, depth + 1);
  if (kids) XFree(kids);
  return found;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

static void snapshot(Display *d, Window w, const char *path) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return;
  XImage *img = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!img) return;
  FILE *f = fopen(path, "wb");
  if (f) {
    fprintf(f, "P6\n%d %d\n255\n", img->width, img->height);
    for (int y = 0; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
        fwrite(rgb, 1, 3, f);
      }
    fclose(f);
  }
  XDestroyImage(img);
}

int main(int argc, char **argv) {
  double timeout = 30;
  const char *shot = NULL;
  int opt;
  while ((opt = getopt(argc, argv, "t:s:")) != -1) {
    if (opt == 't') timeout = atof(optarg);
    else if (opt == 's') shot = optarg;
    else return 2;
  }
  if (argc - optind != (shot ? 1 : 3)) {
    fprintf(stderr, "usage: window_click [-t TIMEOUT_S] NAME X Y | [-t TIMEOUT_S] -s SNAPSHOT.ppm NAME\n");
    return 2;
  }
  const char *name = argv[optind];
  Display *d = XOpenDisplay(NULL);
  if (!d) return 1;
  XSetErrorHandler(ignore_errors);
  Window win = 0;
  for (double until = now() + timeout; !win && now() < until; usleep(20000)) win = find(d, DefaultRootWindow(d), name, 0);
  if (!win) return 1;
  if (shot) {
    snapshot(d, win, shot);
    XCloseDisplay(d);
    return 0;
  }
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(d, win, DefaultRootWindow(d), atoi(argv[optind + 1]), atoi(argv[optind + 2]), &rx, &ry, &child);
  XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
  XSync(d, False);
  usleep(50000);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
  usleep(30000);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}

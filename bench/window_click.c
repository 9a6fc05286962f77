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
#include "x11_window.h"

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void snapshot(Display *d, Window w, const char *path) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return;
  XImage *img = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!img) return;
  write_ppm(img, path);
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
  for (double until = now() + timeout; !win && now() < until; usleep(20000)) win = find(d, DefaultRootWindow(d), name, 0, 1);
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

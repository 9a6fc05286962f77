/* What the window benches share: finding a top-level window by its title,
   X errors of windows that went away ignored, and an image written as binary
   PPM to look at. Included by one program each; every function is static. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

/* Whether the window's title (its UTF-8 one, else the Latin-1 one) holds
   `name`. */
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

/* The first window below `w` (to a small depth) whose title holds `name`;
   with `viewable`, only one that is on the screen. */
static Window find(Display *d, Window w, const char *name, int depth, int viewable) {
  XWindowAttributes a;
  if (titled(d, w, name) && (!viewable || (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable))) return w;
  if (depth > 3) return 0;
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find(d, kids[i], name, depth + 1, viewable);
  if (kids) XFree(kids);
  return found;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

static void write_ppm(XImage *img, const char *path) {
  FILE *f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", img->width, img->height);
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
      fwrite(rgb, 1, 3, f);
    }
  fclose(f);
}

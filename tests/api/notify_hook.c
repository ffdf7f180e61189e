/* The notice hook from a C host: the About box and the property page of a
   headless control reach the callback with their title, lines and buttons;
   the callback may call the control; removing it silences them; a null
   handle is refused. Prints each failed check and exits 1 when any failed. */
#include <stdio.h>
#include <string.h>
#include <vellumark/vellumark.h>

struct seen {
  vellumark_control* control;
  int calls;
  char title[128];
  char texts[8][128];
  size_t count;
  int terminated;   /* texts[count] is NULL */
  int width_inside; /* GetWidth answered from inside the callback */
};

static void on_notify(void* user, const char* title, const char* const* texts, size_t count) {
  struct seen* s = (struct seen*)user;
  size_t i;
  vellumark_variant width = vellumark_variant_empty();
  s->calls++;
  snprintf(s->title, sizeof s->title, "%s", title);
  s->count = count;
  for (i = 0; i < count && i < 8; ++i) snprintf(s->texts[i], sizeof s->texts[i], "%s", texts[i]);
  s->terminated = texts[count] == NULL;
  s->width_inside = vellumark_call(s->control, "GetWidth", NULL, 0, &width, NULL) == VELLUMARK_S_OK;
  vellumark_variant_clear(&width);
}

static int failures = 0;
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                        \
    }                                                                    \
  } while (0)

int main(void) {
  struct seen s;
  vellumark_control* c = vellumark_create(200, 100, VELLUMARK_BACKEND_HEADLESS);
  if (c == NULL) {
    fprintf(stderr, "cannot create a control\n");
    return 1;
  }
  memset(&s, 0, sizeof s);
  s.control = c;
  CHECK(vellumark_set_notify_handler(c, on_notify, &s) == VELLUMARK_S_OK);

  CHECK(vellumark_call(c, "AboutBox", NULL, 0, NULL, NULL) == VELLUMARK_S_OK);
  CHECK(s.calls == 1);
  CHECK(strcmp(s.title, "About Vellumark Control") == 0);
  CHECK(s.count == 3);
  CHECK(strcmp(s.texts[0], "Vellumark Control, Version 2.1") == 0);
  CHECK(strcmp(s.texts[1], "An embeddable image control for Linux") == 0);
  CHECK(strcmp(s.texts[2], "OK") == 0);
  CHECK(s.terminated);
  CHECK(s.width_inside);

  CHECK(vellumark_show_property_page(c) == VELLUMARK_S_OK);
  CHECK(s.calls == 2);
  CHECK(strcmp(s.title, "General") == 0);
  CHECK(s.count == 1);
  CHECK(strcmp(s.texts[0], "All Properties of Vellumark Control show on the Appliction Properties Window!") == 0);

  CHECK(vellumark_set_notify_handler(c, NULL, &s) == VELLUMARK_S_OK);
  CHECK(vellumark_call(c, "AboutBox", NULL, 0, NULL, NULL) == VELLUMARK_S_OK);
  CHECK(s.calls == 2);

  CHECK(vellumark_set_notify_handler(NULL, on_notify, &s) == VELLUMARK_E_POINTER);
  CHECK(vellumark_show_property_page(NULL) == VELLUMARK_E_POINTER);
  vellumark_destroy(c);
  return failures == 0 ? 0 : 1;
}

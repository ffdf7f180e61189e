/* Embedding Vellumark from C: load an image, run an effect, save it, and
   ask the control a question by member name.

       embed_c INPUT OUTPUT   (writes OUTPUT.png) */
#include <stdio.h>
#include <vellumark/vellumark.h>

/* Calls `name` with `argc` arguments; prints the error and answers 0 when
   the call is refused. */
static int call(vellumark_control* c, const char* name, const vellumark_variant* args, size_t argc,
                vellumark_variant* result) {
  vellumark_error err;
  if (vellumark_call(c, name, args, argc, result, &err) != VELLUMARK_S_OK) {
    fprintf(stderr, "%s: %s (0x%08X)\n", name, err.message, (unsigned)err.code);
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  printf("vellumark %s\n", vellumark_version(NULL, NULL, NULL));
  vellumark_control* c = vellumark_create(320, 240, VELLUMARK_BACKEND_HEADLESS);
  if (c == NULL) return 1;

  int ok = 0;
  vellumark_variant path = vellumark_variant_empty(), result = vellumark_variant_empty();
  vellumark_variant blur[2] = {vellumark_variant_short(3), vellumark_variant_short(3)};
  if (vellumark_variant_set_string(&path, argv[1], (size_t)-1) != VELLUMARK_S_OK) goto done;
  if (!call(c, "LoadImage", &path, 1, NULL)) goto done;
  if (!call(c, "GetWidth", NULL, 0, &result)) goto done;
  if (result.value.i4 <= 0) {
    fprintf(stderr, "cannot load %s\n", argv[1]);
    goto done;
  }
  printf("width %d\n", (int)result.value.i4);
  vellumark_variant_clear(&result);

  /* An effect by DISPID, looked up once. */
  vellumark_error err;
  if (vellumark_invoke(c, vellumark_dispid_of("BlurGauss"), VELLUMARK_INVOKE_METHOD, blur, 2, NULL, &err) !=
      VELLUMARK_S_OK) {
    fprintf(stderr, "BlurGauss: %s\n", err.message);
    goto done;
  }

  vellumark_variant_clear(&path);
  if (vellumark_variant_set_string(&path, argv[2], (size_t)-1) != VELLUMARK_S_OK) goto done;
  if (!call(c, "SaveAsPng", &path, 1, &result)) goto done;
  ok = result.type == VELLUMARK_VT_BOOL && result.value.boolean;
  printf("saved %s\n", ok ? "True" : "False");

done:
  vellumark_variant_clear(&path);
  vellumark_variant_clear(&result);
  vellumark_destroy(c);
  return ok ? 0 : 1;
}

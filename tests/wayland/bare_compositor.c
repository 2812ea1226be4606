// A Wayland display that offers a seat and one 1280x800 output and nothing to inject input with:
// the stand-in for a compositor that has none of the input interfaces a player needs. It prints
// the socket's name on stdout once clients can connect, and serves until it is killed.
#include <stdio.h>
#include <stdlib.h>

#include <wayland-server.h>

static void release(struct wl_client *client, struct wl_resource *resource) {
  (void)client;
  wl_resource_destroy(resource);
}

static void seat_get_pointer(struct wl_client *client, struct wl_resource *resource, uint32_t id) {
  (void)client;
  (void)resource;
  (void)id;
}

static void seat_get_keyboard(struct wl_client *client, struct wl_resource *resource, uint32_t id) {
  (void)client;
  (void)resource;
  (void)id;
}

static void seat_get_touch(struct wl_client *client, struct wl_resource *resource, uint32_t id) {
  (void)client;
  (void)resource;
  (void)id;
}

static const struct wl_seat_interface seat_impl = {
    .get_pointer = seat_get_pointer,
    .get_keyboard = seat_get_keyboard,
    .get_touch = seat_get_touch,
    .release = release,
};

static void bind_seat(struct wl_client *client, void *data, uint32_t version, uint32_t id) {
  (void)data;
  struct wl_resource *resource = wl_resource_create(client, &wl_seat_interface, (int)version, id);
  wl_resource_set_implementation(resource, &seat_impl, NULL, NULL);
  wl_seat_send_capabilities(resource, 0);
}

static const struct wl_output_interface output_impl = {.release = release};

static void bind_output(struct wl_client *client, void *data, uint32_t version, uint32_t id) {
  (void)data;
  struct wl_resource *resource = wl_resource_create(client, &wl_output_interface, (int)version, id);
  wl_resource_set_implementation(resource, &output_impl, NULL, NULL);
  wl_output_send_geometry(resource, 0, 0, 340, 210, WL_OUTPUT_SUBPIXEL_UNKNOWN, "bare", "bare",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, 1280, 800, 60000);
  if (version >= 2) wl_output_send_done(resource);
}

int main(void) {
  struct wl_display *display = wl_display_create();
  const char *socket = display ? wl_display_add_socket_auto(display) : NULL;
  if (!socket) {
    fprintf(stderr, "bare_compositor: no display socket (is XDG_RUNTIME_DIR set?)\n");
    return 1;
  }
  wl_global_create(display, &wl_seat_interface, 5, NULL, bind_seat);
  wl_global_create(display, &wl_output_interface, 2, NULL, bind_output);
  printf("%s\n", socket);
  fflush(stdout);
  wl_display_run(display);
  return 0;
}

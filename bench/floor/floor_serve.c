/* floor-serve: the least a C program must do to serve the helper's socket,
 * answer "status", and make an "enable" with the same tool runs: it keeps what the queries print
 * in one buffer (the whole snapshot must be in hand before it is checked and
 * written), writes that atomically, and switches every service. Its peak
 * resident memory after the largest enable is the memory floor. */
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>

#include "floor.h"

extern char** environ;

typedef struct {
  char* data;
  size_t size, capacity;
} Buffer;

static void reserve(Buffer* buffer, size_t more) {
  if (buffer->size + more <= buffer->capacity) return;
  size_t capacity = buffer->capacity ? buffer->capacity : 4096;
  while (capacity < buffer->size + more) capacity *= 2;
  buffer->data = realloc(buffer->data, capacity);
  if (buffer->data == NULL) abort();
  buffer->capacity = capacity;
}

/* Runs the tool with `args`; appends its output to `out` (or drops it). */
static int run(char* const* args, Buffer* out) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  pid_t pid;
  const int error = posix_spawn(&pid, "/usr/sbin/networksetup", &actions, NULL, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (error != 0) {
    close(ends[0]);
    return -1;
  }
  char chunk[4096];
  for (;;) {
    if (out != NULL) reserve(out, 4096);
    char* into = out != NULL ? out->data + out->size : chunk;
    const ssize_t n = read(ends[0], into, 4096);
    if (n > 0 && out != NULL) out->size += (size_t)n;
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(ends[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

static int runOne(const char* option, Buffer* out) {
  char* args[] = {"networksetup", (char*)option, NULL};
  return run(args, out);
}

/* Service names from a listing: every line after the first, less disabled
 * ones (marked with an asterisk); split in place. */
static size_t services(Buffer* listing, char** names, size_t most) {
  reserve(listing, 1);
  listing->data[listing->size] = '\0';
  size_t count = 0;
  char* line = strchr(listing->data, '\n');
  while (line != NULL && count < most) {
    char* name = line + 1;
    line = strchr(name, '\n');
    if (line != NULL) *line = '\0';
    if (*name != '\0' && *name != '*') names[count++] = name;
  }
  return count;
}

static int enable(void) {
  Buffer listing = {0}, snapshot = {0};
  char* names[32];
  if (runOne("-listallnetworkservices", &listing) != 0) return -1;
  const size_t count = services(&listing, names, 32);
  static const char* const queries[] = {"-getproxybypassdomains", "-getwebproxy",
                                        "-getsecurewebproxy", "-getsocksfirewallproxy"};
  for (size_t i = 0; i < count; ++i) {
    for (size_t q = 0; q < 4; ++q) {
      char* args[] = {"networksetup", (char*)queries[q], names[i], NULL};
      if (run(args, &snapshot) != 0) return -1;
    }
  }
  if (runOne("-listallnetworkservices", NULL) != 0) return -1;
  static const char temporary[] = FLOOR_SNAPSHOT ".tmp-floor";
  const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  for (size_t at = 0; at < snapshot.size;) {
    const ssize_t n = write(fd, snapshot.data + at, snapshot.size - at);
    if (n <= 0) return -1;
    at += (size_t)n;
  }
  if (fsync(fd) != 0 || close(fd) != 0 || rename(temporary, FLOOR_SNAPSHOT) != 0) return -1;
  const int dir = open(FLOOR_DATA_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0 || close(dir) != 0 || chmod(FLOOR_SNAPSHOT, 0600) != 0) return -1;
  free(snapshot.data);

  if (runOne("-listallnetworkservices", NULL) != 0) return -1;
  static const char* const kinds[] = {"webproxy", "securewebproxy", "socksfirewallproxy"};
  for (size_t i = 0; i < count; ++i) {
    for (size_t k = 0; k < 3; ++k) {
      char server[64], state[64];
      snprintf(server, sizeof server, "-set%s", kinds[k]);
      snprintf(state, sizeof state, "-set%sstate", kinds[k]);
      char* set[] = {"networksetup", server, names[i], "127.0.0.1", "7897", NULL};
      char* on[] = {"networksetup", state, names[i], "on", NULL};
      if (run(set, NULL) != 0 || run(on, NULL) != 0) return -1;
    }
    char* bypass[] = {"networksetup",
                      "-setproxybypassdomains",
                      names[i],
                      "localhost",
                      "127.0.0.1",
                      "*.local",
                      NULL};
    if (run(bypass, NULL) != 0) return -1;
  }
  free(listing.data);
  return 0;
}

int main(int argc, char** argv) {
  const unsigned owner = floor_owner(argc, argv);
  const int listener = floor_listen(owner);
  for (;;) {
    const int connection = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const struct timeval timeout = {.tv_sec = 3};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct ucred peer;
    socklen_t length = sizeof peer;
    char request[64];
    ssize_t n;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == owner &&
        (n = read(connection, request, sizeof request)) > 0 && n <= 32) {
      const char* reply = "ERR_invalid_action\n";
      if (n == 6 && memcmp(request, "enable", 6) == 0)
        reply = enable() == 0 ? "OK\n" : "ERR_operation_failed\n";
      else if (n == 6 && memcmp(request, "status", 6) == 0)
        reply = access(FLOOR_SNAPSHOT, F_OK) == 0 ? "ON\n" : "OFF\n";
      send(connection, reply, strlen(reply), MSG_NOSIGNAL);
    }
    close(connection);
  }
}

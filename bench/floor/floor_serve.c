/* floor-serve: the least a C program must do to serve the helper's socket,
 * answer "status", and make an "enable" and a "restore" with the same tool
 * runs. Enable keeps each service's name and what its queries print in one
 * buffer, each piece ended by a NUL (the whole snapshot must be in hand
 * before it is checked and written), writes that atomically, and switches
 * every service. Restore reads the file back, lists the services twice as
 * the helper does, puts every service back from the saved readings, and
 * removes the file durably. Its peak resident memory after the largest
 * enable is the memory floor. */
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
                                        "-getsecurewebproxy",     "-getsocksfirewallproxy",
                                        "-getautoproxyurl",       "-getproxyautodiscovery"};
  /* Whether automatic proxy configuration and discovery were on: the last
   * word of each of the last two readings. */
  static int automatic[32][2];
  for (size_t i = 0; i < count; ++i) {
    const size_t name = strlen(names[i]) + 1;
    reserve(&snapshot, name);
    memcpy(snapshot.data + snapshot.size, names[i], name);
    snapshot.size += name;
    for (size_t q = 0; q < 6; ++q) {
      const size_t from = snapshot.size;
      char* args[] = {"networksetup", (char*)queries[q], names[i], NULL};
      if (run(args, &snapshot) != 0) return -1;
      if (q >= 4) {
        reserve(&snapshot, 1);
        snapshot.data[snapshot.size] = '\0';
        automatic[i][q - 4] = strstr(snapshot.data + from, ": Yes") != NULL ||
                              strstr(snapshot.data + from, ": On") != NULL;
      }
      reserve(&snapshot, 1);
      snapshot.data[snapshot.size++] = '\0';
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
    char* pacOff[] = {"networksetup", "-setautoproxystate", names[i], "off", NULL};
    char* discoveryOff[] = {"networksetup", "-setproxyautodiscovery", names[i], "off", NULL};
    if ((automatic[i][0] && run(pacOff, NULL) != 0) ||
        (automatic[i][1] && run(discoveryOff, NULL) != 0))
      return -1;
  }
  free(listing.data);
  return 0;
}

/* The value after `key` on its line in a proxy reading, cut in place; "" when
 * absent. */
static char* field(char* reading, const char* key) {
  char* at = strstr(reading, key);
  if (at == NULL) return "";
  at += strlen(key);
  char* end = strchr(at, '\n');
  if (end != NULL) *end = '\0';
  return at;
}

/* Whether every saved service is still listed. */
static int allListed(char** saved, size_t count) {
  Buffer listing = {0};
  char* names[32];
  if (runOne("-listallnetworkservices", &listing) != 0) return 0;
  const size_t live = services(&listing, names, 32);
  int all = 1;
  for (size_t i = 0; i < count && all; ++i) {
    int found = 0;
    for (size_t j = 0; j < live && !found; ++j) found = strcmp(saved[i], names[j]) == 0;
    all = found;
  }
  free(listing.data);
  return all;
}

static int restore(void) {
  const int fd = open(FLOOR_SNAPSHOT, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  if (fstat(fd, &info) != 0 || info.st_uid != 0 || (info.st_mode & 077) != 0) return -1;
  Buffer file = {0};
  reserve(&file, (size_t)info.st_size + 1);
  for (ssize_t n; (n = read(fd, file.data + file.size, (size_t)info.st_size + 1 - file.size)) > 0;)
    file.size += (size_t)n;
  close(fd);
  /* Seven pieces a service: its name, then the six readings in query order. */
  char* pieces[32 * 7];
  size_t count = 0;
  for (size_t at = 0; at < file.size && count < 32 * 7;) {
    pieces[count++] = file.data + at;
    at += strlen(file.data + at) + 1;
  }
  if (count % 7 != 0) return -1;
  count /= 7;
  char* saved[32];
  for (size_t i = 0; i < count; ++i) saved[i] = pieces[i * 7];
  if (!allListed(saved, count) || !allListed(saved, count)) return -1;

  static const char* const kinds[] = {"webproxy", "securewebproxy", "socksfirewallproxy"};
  for (size_t i = 0; i < count; ++i) {
    char** reading = pieces + i * 7;
    for (size_t k = 0; k < 3; ++k) {
      char* text = reading[2 + k];
      const int on = strstr(text, "Enabled: Yes") != NULL;
      /* The port line comes after the server's, so it is cut first. */
      char* port = field(text, "Port: ");
      char* server = field(text, "Server: ");
      char option[64], state[64];
      snprintf(option, sizeof option, "-set%s", kinds[k]);
      snprintf(state, sizeof state, "-set%sstate", kinds[k]);
      char* set[] = {"networksetup", option, saved[i], server, port, NULL};
      char* onOff[] = {"networksetup", state, saved[i], on ? "on" : "off", NULL};
      if ((*server != '\0' && atoi(port) > 0 && run(set, NULL) != 0) || run(onOff, NULL) != 0)
        return -1;
    }
    /* One domain a line, or the tool's sentence for none. */
    char* domains[3 + 1024 + 1] = {"networksetup", "-setproxybypassdomains", saved[i]};
    size_t n = 3;
    if (strncmp(reading[1], "There aren't any", 16) == 0) {
      domains[n++] = "Empty";
    } else {
      for (char* line = strtok(reading[1], "\n"); line != NULL && n < 3 + 1024;
           line = strtok(NULL, "\n"))
        domains[n++] = line;
    }
    domains[n] = NULL;
    if (run(domains, NULL) != 0) return -1;
    char* pacOn[] = {"networksetup", "-setautoproxystate", saved[i], "on", NULL};
    char* discoveryOn[] = {"networksetup", "-setproxyautodiscovery", saved[i], "on", NULL};
    if ((strstr(reading[5], "Enabled: Yes") != NULL && run(pacOn, NULL) != 0) ||
        (strstr(reading[6], ": On") != NULL && run(discoveryOn, NULL) != 0))
      return -1;
  }
  free(file.data);
  if (unlink(FLOOR_SNAPSHOT) != 0) return -1;
  const int dir = open(FLOOR_DATA_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0 || close(dir) != 0) return -1;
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
      else if (n == 7 && memcmp(request, "restore", 7) == 0)
        reply = restore() == 0 ? "OK\n" : "ERR_operation_failed\n";
      else if (n == 6 && memcmp(request, "status", 6) == 0)
        reply = access(FLOOR_SNAPSHOT, F_OK) == 0 ? "ON\n" : "OFF\n";
      send(connection, reply, strlen(reply), MSG_NOSIGNAL);
    }
    close(connection);
  }
}

/* The reference of the page-turn figures: the least an HTTP/1.1 server on loopback can do.
   One thread, one keep-alive connection at a time, a fixed small page for every request.
   Prints its port on standard output. */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static const char page[] =
    "<!DOCTYPE html><html><head><title>ok</title></head><body><p>ok</p></body></html>";

/* Reads one request (head and Content-Length body); 0 at end of connection. */
static int read_request(int fd, char *buf, size_t size, size_t *have) {
  for (;;) {
    buf[*have] = 0;
    char *end = strstr(buf, "\r\n\r\n");
    if (end) {
      size_t head = (size_t)(end - buf) + 4, body = 0;
      char *cl = strcasestr(buf, "\r\ncontent-length:");
      if (cl && cl < end) body = strtoul(cl + 17, NULL, 10);
      if (*have >= head + body) {
        memmove(buf, buf + head + body, *have - head - body);
        *have -= head + body;
        return 1;
      }
    }
    if (*have + 1 >= size) return 0;
    ssize_t n = read(fd, buf + *have, size - 1 - *have);
    if (n <= 0) return 0;
    *have += (size_t)n;
  }
}

int main(void) {
  int s = socket(AF_INET, SOCK_STREAM, 0), one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, (struct sockaddr *)&a, sizeof a) || listen(s, 16) ||
      getsockname(s, (struct sockaddr *)&a, &len)) {
    perror("mini_server");
    return 1;
  }
  printf("%d\n", ntohs(a.sin_port));
  fflush(stdout);
  char reply[512];
  int rlen = snprintf(reply, sizeof reply,
                      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                      "Content-Length: %zu\r\n\r\n%s",
                      sizeof page - 1, page);
  static char buf[1 << 20];
  for (;;) {
    int c = accept(s, NULL, NULL);
    if (c < 0) continue;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    size_t have = 0;
    while (read_request(c, buf, sizeof buf, &have))
      if (write(c, reply, (size_t)rlen) != rlen) break;
    close(c);
  }
}

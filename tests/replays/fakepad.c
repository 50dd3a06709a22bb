/* fakepad.c -- a gamepad for machines without one, loaded with LD_PRELOAD: the path that
 * SDL_JOYSTICK_DEVICE names opens as a Linux joystick (the "js" protocol: 2 axes and
 * FAKEPAD_BUTTONS buttons, 8 by default), and its events come from FAKEPAD_CONTROL, a
 * text file that a script appends lines to while the program runs:
 *     axis N VALUE      (VALUE from -32767 to 32767)
 *     button N 0|1
 * Both the classic SDL 1.2 and sdl12-compat (over SDL 2, with SDL_JOYSTICK_LINUX_CLASSIC=1)
 * read such a device. Nothing else is touched: every other file goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define PAD_AXES 2
#define MAX_PADS 8
#define LINE_MAX_BYTES 128

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int padFds[MAX_PADS];
static int padCount;
/* Where the control file has been read to; lines are events once, for whichever open of
 * the pad reads first. A program that opens the device twice (to probe, then to use) sees
 * each event once. */
static off_t controlOffset;
static char pending[LINE_MAX_BYTES];
static size_t pendingLength;

static int (*realOpenat)(int, const char*, int, ...);
static int (*realClose)(int);
static ssize_t (*realRead)(int, void*, size_t);
static int (*realIoctl)(int, unsigned long, ...);

static void resolve(void) {
    if (!realOpenat) {
        realOpenat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
        realClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
        realRead = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
        realIoctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    }
}

static int buttons(void) {
    const char* b = getenv("FAKEPAD_BUTTONS");
    const int n = b ? atoi(b) : 8;
    return n < 1 ? 1 : n > 32 ? 32 : n;
}

static int isPadPath(const char* path) {
    const char* dev = getenv("SDL_JOYSTICK_DEVICE");
    return path && dev && strcmp(path, dev) == 0;
}

static int isPad(int fd) {
    int i, found = 0;
    pthread_mutex_lock(&lock);
    for (i = 0; i < padCount; ++i) {
        found |= padFds[i] == fd;
    }
    pthread_mutex_unlock(&lock);
    return found;
}

/* A pad is a real descriptor (of /dev/null) so that fcntl, poll and close behave. */
static int openPad(void) {
    const int fd = realOpenat(AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        pthread_mutex_lock(&lock);
        if (padCount < MAX_PADS) {
            padFds[padCount++] = fd;
        }
        pthread_mutex_unlock(&lock);
    }
    return fd;
}

static int openMaybe(int dir, const char* path, int flags, mode_t mode) {
    resolve();
    return isPadPath(path) ? openPad() : realOpenat(dir, path, flags, mode);
}

/* The mode that open and openat take after their flags, when the flags call for one. */
#define MODE_AFTER(flags)                                                                          \
    mode_t mode = 0;                                                                               \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                         \
        va_list ap;                                                                                \
        va_start(ap, flags);                                                                       \
        mode = va_arg(ap, mode_t);                                                                 \
        va_end(ap);                                                                                \
    }

int open(const char* path, int flags, ...) {
    MODE_AFTER(flags)
    return openMaybe(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    MODE_AFTER(flags)
    return openMaybe(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    MODE_AFTER(flags)
    return openMaybe(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    MODE_AFTER(flags)
    return openMaybe(dir, path, flags, mode);
}

/* What open becomes in a program built with _FORTIFY_SOURCE. */
int __open_2(const char* path, int flags) {
    return openMaybe(AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    return openMaybe(AT_FDCWD, path, flags, 0);
}

int close(int fd) {
    int i;
    resolve();
    pthread_mutex_lock(&lock);
    for (i = 0; i < padCount; ++i) {
        if (padFds[i] == fd) {
            padFds[i] = padFds[--padCount];
            break;
        }
    }
    pthread_mutex_unlock(&lock);
    return realClose(fd);
}

static unsigned int nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (unsigned int)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

/* Turns one control line into an event; 0 for a line that is not one. */
static int parseLine(const char* line, struct js_event* e) {
    char kind[16];
    int number, value;
    if (sscanf(line, "%15s %d %d", kind, &number, &value) != 3) {
        return 0;
    }
    memset(e, 0, sizeof *e);
    e->time = nowMs();
    e->number = (unsigned char)number;
    if (strcmp(kind, "axis") == 0 && number >= 0 && number < PAD_AXES) {
        e->type = JS_EVENT_AXIS;
        e->value = (short)(value < -32767 ? -32767 : value > 32767 ? 32767 : value);
        return 1;
    }
    if (strcmp(kind, "button") == 0 && number >= 0 && number < buttons()) {
        e->type = JS_EVENT_BUTTON;
        e->value = value ? 1 : 0;
        return 1;
    }
    return 0;
}

/* New events from the control file, as many as fit. */
static ssize_t readEvents(struct js_event* out, size_t room) {
    const char* control = getenv("FAKEPAD_CONTROL");
    size_t count = 0;
    int fd;
    if (!control || room == 0) {
        return 0;
    }
    fd = realOpenat(AT_FDCWD, control, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    pthread_mutex_lock(&lock);
    while (count < room) {
        char c;
        if (pread(fd, &c, 1, controlOffset) != 1) {
            break;
        }
        ++controlOffset;
        if (c != '\n') {
            if (pendingLength + 1 < sizeof pending) {
                pending[pendingLength++] = c;
            }
            continue;
        }
        pending[pendingLength] = '\0';
        pendingLength = 0;
        if (parseLine(pending, &out[count])) {
            ++count;
        }
    }
    pthread_mutex_unlock(&lock);
    realClose(fd);
    return (ssize_t)count;
}

ssize_t read(int fd, void* buf, size_t size) {
    ssize_t n;
    resolve();
    if (!isPad(fd)) {
        return realRead(fd, buf, size);
    }
    n = readEvents((struct js_event*)buf, size / sizeof(struct js_event));
    if (n == 0) {
        errno = EAGAIN; /* a non-blocking device with nothing to say */
        return -1;
    }
    return n * (ssize_t)sizeof(struct js_event);
}

/* What a read becomes in a program built with _FORTIFY_SOURCE. */
ssize_t __read_chk(int fd, void* buf, size_t size, size_t room) {
    (void)room;
    return read(fd, buf, size);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    void* arg;
    resolve();
    va_start(ap, request);
    arg = va_arg(ap, void*);
    va_end(ap);
    if (!isPad(fd)) {
        return realIoctl(fd, request, arg);
    }
    if (_IOC_TYPE(request) == 'j') {
        switch (_IOC_NR(request)) {
        case _IOC_NR(JSIOCGVERSION):
            *(unsigned int*)arg = JS_VERSION;
            return 0;
        case _IOC_NR(JSIOCGAXES):
            *(unsigned char*)arg = PAD_AXES;
            return 0;
        case _IOC_NR(JSIOCGBUTTONS):
            *(unsigned char*)arg = (unsigned char)buttons();
            return 0;
        case _IOC_NR(JSIOCGNAME(0)): {
            const size_t len = _IOC_SIZE(request);
            const char* name = "Dodgecrater test pad";
            if (len > 0) {
                strncpy((char*)arg, name, len);
                ((char*)arg)[len - 1] = '\0';
            }
            return (int)strlen(name);
        }
        case _IOC_NR(JSIOCGAXMAP): {
            unsigned char* map = (unsigned char*)arg;
            memset(map, 0, _IOC_SIZE(request));
            map[0] = 0; /* ABS_X */
            map[1] = 1; /* ABS_Y */
            return 0;
        }
        case _IOC_NR(JSIOCGBTNMAP): {
            unsigned short* map = (unsigned short*)arg;
            int b;
            memset(map, 0, _IOC_SIZE(request));
            for (b = 0; b < buttons(); ++b) {
                map[b] = (unsigned short)(0x130 + b); /* BTN_SOUTH and on: a gamepad */
            }
            return 0;
        }
        default:
            break;
        }
    }
    /* Anything else, the evdev questions included, is not for a js device. */
    errno = EINVAL;
    return -1;
}

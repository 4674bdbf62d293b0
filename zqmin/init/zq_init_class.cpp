#include "zqmin/init/zq_init_class.h"

#include <cstdlib>

#include "zqmin/init/zq_init.h"
#include "zqmin/init/zq_thread_init_class.h"

// The lists are built during static construction and taken apart during
// static destruction, both on one thread; zq_init and zq_uninit walk them on
// the main thread. Constant-initialised, so they are empty before the first
// initialiser registers whatever the order of static construction.
namespace {
zq_init_class* init_head = nullptr;
zq_thread_init_class* thread_init_head = nullptr;
bool initialised = false;

// Built on first use, so it exists whatever the order of static construction.
std::vector<zq_str>& argument_list() {
    static std::vector<zq_str> list;
    return list;
}
}  // namespace

zq_init_class::zq_init_class() : next(init_head) {
    init_head = this;
}

zq_init_class::~zq_init_class() {
    for (zq_init_class** link = &init_head; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

zq_thread_init_class::zq_thread_init_class() : next_thread(thread_init_head) {
    thread_init_head = this;
}

zq_thread_init_class::~zq_thread_init_class() {
    for (zq_thread_init_class** link = &thread_init_head; *link != nullptr;
         link = &(*link)->next_thread) {
        if (*link == this) {
            *link = next_thread;
            break;
        }
    }
}

void zq_init() {
    for (int level = 0; level <= 9; level++) {
        for (zq_init_class* i = init_head; i != nullptr; i = i->next) {
            if (i->init_type() == level)
                i->init();
        }
        if (level == 0)
            initialised = true;
    }
    for (zq_thread_init_class* t = thread_init_head; t != nullptr; t = t->next_thread)
        t->thread_init();
}

void zq_uninit() {
    for (zq_thread_init_class* t = thread_init_head; t != nullptr; t = t->next_thread)
        t->thread_uninit();
    for (int level = 9; level >= 0; level--) {
        for (zq_init_class* i = init_head; i != nullptr; i = i->next) {
            if (i->init_type() == level)
                i->uninit();
        }
    }
    initialised = false;
}

bool zq_is_initialised() {
    return initialised;
}

void zq_get_args(std::vector<zq_str>& out) {
    out = argument_list();
}

void zq_set_args(int argc, char** argv) {
    for (int i = 0; i < argc; i++)
        argument_list().emplace_back(argv[i]);
}

void zq_exit(int code) {
    std::exit(code);
}

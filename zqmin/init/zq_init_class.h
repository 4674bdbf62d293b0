// zq_init_class: process-wide set-up and tear-down work that a module
// registers by defining a static object. zq_init runs the objects level by
// level (0 to 9), most recently constructed first within a level.
#pragma once

class zq_init_class {
public:
    // Puts the object at the head of the init list.
    zq_init_class();
    // Takes the object out of the init list.
    virtual ~zq_init_class();
    zq_init_class(const zq_init_class&) = delete;
    zq_init_class& operator=(const zq_init_class&) = delete;

    // The object's level, 0 to 9.
    virtual int init_type() { return 9; }
    virtual void init() {}
    virtual void uninit() {}

private:
    friend void zq_init();
    friend void zq_uninit();
    zq_init_class* next;
};

// TypedMetaTag: what the tags holding one plain value (an int, a float, a
// bool, a digest) have in common: the value kept by copy, value() pointing
// at it, setValue copying from a pointer of the same kind (null: nothing),
// and clone making the same class with the same name and value. Each such
// tag class derives from it with its own name and adds only its byte form
// and its text.
#pragma once

#include "framework/MetaTag.h"

template <class Derived, class Value, int tagType>
class TypedMetaTag : public MetaTag {
public:
    MetaTag* clone() const override {
        Derived* copy = new Derived(nullptr, &held);
        copy->copyNameFrom(*this);
        return copy;
    }
    void* value() override { return &held; }
    void setValue(const void* value) override {
        if (value != nullptr) {
            held = *static_cast<const Value*>(value);
        }
    }

protected:
    // Named name (null: unnamed); a copy of *value, or the value's default
    // (zero) when value is null.
    TypedMetaTag(const char* name, const Value* value)
        : MetaTag(tagType, name), held(value != nullptr ? *value : Value()) {}

    Value held;
};

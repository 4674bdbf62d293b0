/*
 * Compares the integer tags of one name with a stored number. The value, the operation and the
 * name travel in that order, and toNetworkAt and fromNetworkAt must keep to it. An operation code
 * is not checked on reading but only when a tag of the right name and type is compared.
 */
#include "framework/SN_IntTagCompare.h"

#include "framework/Meta.h"
#include "framework/MetaTag.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"
#include "zqmin/zq_error.h"

SN_IntTagCompare::SN_IntTagCompare(const char* tagName, int value, int op)
    : SearchNode(INT_TAG_COMPARE), value(value), tagName(tagName), op(op) {}

SN_IntTagCompare::SN_IntTagCompare() : SN_IntTagCompare(nullptr, 0, COMPARE_EQ) {}

SN_IntTagCompare::~SN_IntTagCompare() = default;

void SN_IntTagCompare::setValue(const void* number) {
    // A null pointer leaves the previous number in place.
    if (number != nullptr) {
        value = *static_cast<const int*>(number);
    }
}

SearchNode* SN_IntTagCompare::cloneAt(int) const {
    return new SN_IntTagCompare(tagName.get(), value, op);
}

bool SN_IntTagCompare::matchAt(Meta* meta, int) {
    LLNode* cursor = nullptr;
    while (void* element = LL::iterate(meta->getTags(), &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(element);
        // The type test guards the cast below, which reads the value as an int.
        if (tag->getType() != TAG_INT || !tag->hasName(tagName.get())) {
            continue;
        }
        int tagValue = *static_cast<const int*>(tag->value());
        bool holds;
        switch (op) {
            case COMPARE_EQ:
                holds = tagValue == value;
                break;
            case COMPARE_GT:
                holds = tagValue > value;
                break;
            case COMPARE_LT:
                holds = tagValue < value;
                break;
            case COMPARE_GE:
                holds = tagValue >= value;
                break;
            case COMPARE_LE:
                holds = tagValue <= value;
                break;
            case COMPARE_NE:
                holds = tagValue != value;
                break;
            default:
                globalUI->print("Unknown Operation in SN_IntTagCompare");
                holds = false;
                break;
        }
        // One fitting tag is enough, and a failed one does not end the search. With tags 5 and 7,
        // COMPARE_NE against 5 matches through the 7; a record without the tag matches no
        // operation, not even COMPARE_NE.
        if (holds) {
            return true;
        }
    }
    return false;
}

bool SN_IntTagCompare::toNetworkAt(zq_file* file, int) {
    try {
        if (file->write_8(INT_TAG_COMPARE) != 1 ||
            file->write_32(static_cast<uint32_t>(value)) != 4 ||
            file->write_8(static_cast<uint8_t>(op)) != 1) {
            return false;
        }
        zq_write_string(tagName.get(), file);
    } catch (const zq_err&) {
        return false;
    }
    return true;
}

bool SN_IntTagCompare::fromNetworkAt(zq_file* file, int) {
    // The number is signed from here on: 0xFFFFFFFF on the wire becomes -1 and compares below 0.
    value = static_cast<int32_t>(file->read_32());
    op = file->read_8();
    zq_str readName(file);
    tagName.copy_from(readName);
    return true;
}

int SN_IntTagCompare::sizeAt(int) const {
    // The kind, the value and the op take 1 + 4 + 1 bytes; the other 2 are counted for the string
    // beyond its characters.
    return 8 + tagName.length();
}

int SN_IntTagCompare::costAt(int) const {
    return 1;
}

void SN_IntTagCompare::toStringAt(char* buffer, int length, int) const {
    char opBuffer[3];
    // The longest int, -2147483648, needs 11 characters and the terminator, so 16 bytes hold any
    // value.
    char number[16];
    appendText(buffer, length, tagName.get());
    appendText(buffer, length, opText(op, opBuffer));
    appendText(buffer, length, zq_snprintf(number, sizeof number, "%d", value));
}

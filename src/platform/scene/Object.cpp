/*
 * Gives each object a table slot for its lifetime and turns ids back into pointers, with a
 * per-slot generation that rejects ids of an earlier occupant.
 */
#include "platform/scene/Object.h"

#include <vector>

namespace velmora
{

namespace
{
struct Slot
{
    Object* object = nullptr;
    uint32_t generation = 1;
};

// The object table: slot 0 is reserved so that a zero id is never live. Single-threaded by design.
struct ObjectTable
{
    std::vector<Slot> slots{1};
    std::vector<uint32_t> freeSlots;

    ObjectId Add(Object* object)
    {
        uint32_t index;
        if (!freeSlots.empty())
        {
            index = freeSlots.back();
            freeSlots.pop_back();
        }
        else
        {
            index = static_cast<uint32_t>(slots.size());
            slots.emplace_back();
        }
        slots[index].object = object;
        return {index, slots[index].generation};
    }

    void Remove(ObjectId id)
    {
        Slot& slot = slots[id.index];
        slot.object = nullptr;
        // Outdates the ids already handed out: once slot 3 of generation 1 is freed, its next
        // occupant gets {3, 2} and Find({3, 1}) yields nullptr.
        ++slot.generation;
        freeSlots.push_back(id.index);
    }
};

ObjectTable& Table()
{
    // Built on first use, so an object constructed during static initialization already finds a
    // table.
    static ObjectTable table;
    return table;
}
} // namespace

Object::Object() : id(Table().Add(this)) {}

Object::~Object()
{
    Table().Remove(id);
}

Object* Object::Find(ObjectId id)
{
    auto& slots = Table().slots;
    if (id.index == 0 || id.index >= slots.size())
        return nullptr;
    const Slot& slot = slots[id.index];
    return slot.generation == id.generation ? slot.object : nullptr;
}

} // namespace velmora

#include "launcher/work/WorkItems.h"

#include "launcher/work/Patch.h"

WorkItemFactory GameWorkItems()
{
    WorkItemFactory factory;
    factory.patch = [](CWorkProgress* progress) -> CWorkImp* { return new CPatch(progress); };
    return factory;
}

#include "launcher/work/WorkItems.h"

#include "launcher/work/BlockDownload.h"
#include "launcher/work/Patch.h"

WorkItemFactory GameWorkItems()
{
    WorkItemFactory factory;
    factory.download = [](CWorkProgress* progress) -> CWorkImp* { return new CBCAD(progress); };
    factory.patch = [](CWorkProgress* progress) -> CWorkImp* { return new CPatch(progress); };
    return factory;
}

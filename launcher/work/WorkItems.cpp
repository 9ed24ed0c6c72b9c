#include "launcher/work/WorkItems.h"

#include "launcher/work/BlockDownload.h"
#include "launcher/work/Patch.h"
#include "launcher/work/Uninstall.h"

WorkItemFactory GameWorkItems()
{
    WorkItemFactory factory;
    factory.download = [](CWorkProgress* progress) -> CWorkImp* { return new CBCAD(progress); };
    factory.patch = [](CWorkProgress* progress) -> CWorkImp* { return new CPatch(progress); };
    factory.uninstall = [](CWorkProgress* progress) -> CWorkImp* { return new CUninstall(progress); };
    return factory;
}

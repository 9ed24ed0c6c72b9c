#include "launcher/work/WorkItems.h"

#include "launcher/work/BlockDownload.h"
#include "launcher/work/Patch.h"
#include "launcher/work/Uninstall.h"

WorkItemFactory GameWorkItems(const ServiceSettings& settings)
{
    WorkItemFactory factory;
    factory.download = [connections = settings.downloadConnections](CWorkProgress* progress) -> CWorkImp* {
        return new CBCAD(progress, connections);
    };
    factory.patch = [archiveCheck = settings.archiveCheck](CWorkProgress* progress) -> CWorkImp* {
        return new CPatch(progress, archiveCheck);
    };
    factory.uninstall = [](CWorkProgress* progress) -> CWorkImp* { return new CUninstall(progress); };
    return factory;
}

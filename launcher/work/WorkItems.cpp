/*
 * Builds the factory of game jobs: download, patch and uninstall are each a lambda that allocates
 * a new job for the install folder. Each lambda copies the folder and the one setting it needs, so
 * the factory stays usable after `settings` is gone.
 */
#include "launcher/work/WorkItems.h"

#include "launcher/work/BlockDownload.h"
#include "launcher/work/Patch.h"
#include "launcher/work/Uninstall.h"

WorkItemFactory GameWorkItems(const ServiceSettings& settings, const QString& installFolder)
{
    WorkItemFactory factory;
    factory.download = [connections = settings.downloadConnections,
                        installFolder](CWorkProgress* progress, const RequiredData& config) -> CWorkImp* {
        // Each call allocates a fresh job and returns it; the lambda keeps no pointer to it.
        return new CBCAD(progress, config, installFolder, connections);
    };
    factory.patch = [archiveCheck = settings.archiveCheck,
                     installFolder](CWorkProgress* progress, const RequiredData& config) -> CWorkImp* {
        return new CPatch(progress, config, installFolder, archiveCheck);
    };
    factory.uninstall = [installFolder](CWorkProgress* progress, const RequiredData& config) -> CWorkImp* {
        return new CUninstall(progress, config, installFolder);
    };
    return factory;
}

// Start-up of the tool, measurement and segmentation services, and the two image lookups the
// measurement service asks the controller for.
#include "app/controllers/StandaloneAppController.h"

#include "data/dicom/MetaData.h"
#include "services/language/LanguageService.h"
#include "services/measurement/MeasurementService.h"
#include "services/metadata/MetaDataService.h"
#include "services/segmentation/SegmentationService.h"
#include "services/settings/SettingService.h"
#include "services/tools/ToolService.h"
#include "ui/dialogs/ToastWidget.h"
#include "ui/rightPanel/StandaloneRightPanel.h"

#include <QDebug>
#include <QPointer>

#include <cmath>
#include <variant>

namespace app::standalone::controllers {

namespace {

// Starts the tool, measurement and segmentation services and connects them to the controller. The
// measurement service gets two resolvers that map an image id to its series details and to its
// study and series uids. They look through studyDisplaySetGroups in library order, and
// buildMeasurementInstanceData then lets the DICOM metadata registry override the library values.
// Each callback holds the controller through a QPointer, so once the controller is gone it returns
// an empty value or does nothing. Saved segmentations are restored per series from the same
// library groups.
int roundHalfAwayFromZero(double value)
{
    // std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::lround(value));
}

std::optional<data::dicom::GeneralImageModuleMetadata> generalImageModuleForImageId(const data::dicom::MetaData& registry,
                                                                                    const QString& imageId)
{
    // The registry returns a variant; a module of any other alternative than the general image
    // module counts as absent.
    const std::optional<data::dicom::ModuleMetadata> module =
        registry.get(QString::fromLatin1(data::dicom::metadataModules::generalImageModule), imageId);
    if (!module) return std::nullopt;
    if (const auto* image = std::get_if<data::dicom::GeneralImageModuleMetadata>(&*module)) return *image;
    return std::nullopt;
}

} // namespace

void StandaloneAppController::startToolService()
{
    services::ToolService::instance().init();
}

void StandaloneAppController::applySavedRulerVisible() const
{
    // Applies the stored ruler setting to the scale overlay, for example at start-up.
    services::ToolService::instance().updateDefaultScaleOverlayVisible(services::SettingService::instance().rulerVisible());
}

void StandaloneAppController::startMeasurementService()
{
    services::MeasurementService& measurements = services::MeasurementService::instance();
    measurements.init();
    // The service outlives the controller: its calls hold the controller weakly.
    QPointer<StandaloneAppController> self(this);
    measurements.updateImageContextResolver([self](const QString& imageId) {
        // When the controller is gone, a default-constructed record is returned rather than
        // touching freed memory.
        return self ? self->buildMeasurementInstanceData(imageId)
                    : ::standalone::services::models::MeasurementInstanceData{};
    });
    measurements.updateImageStudySeriesResolver([self](const QString& imageId) {
        return self ? self->resolveStudySeriesForImageId(imageId) : std::pair<QString, QString>{};
    });
    // A measurement on a reformatted MPR plane is listed but cannot be stored: told once, as
    // it is drawn, in a notice shown whole until the user closes it; its card keeps saying so.
    measurements.updateUnstorableMeasurementDrawnCallback([self](const auto& record) {
        if (!self) return;
        qInfo().noquote() << "单机测量未存储已提示用户" << "recordId=" << record.recordId
                          << "toolName=" << record.toolName;
        ui::ToastOptions options;
        options.kind = 2;
        options.durationMs = 0;
        options.wrap = true;
        options.topOffset = self->window.noticeTopOffset();
        options.channel = QStringLiteral("unstoredMeasurement");
        ui::ToastWidget::showToast(
            &self->window,
            services::LanguageService::instance().text(QStringLiteral("dialog.measurement.reformattedPlaneNotStored")),
            options);
    });
}

void StandaloneAppController::wireMeasurementListCallback()
{
    QPointer<StandaloneAppController> self(this);
    services::MeasurementService::instance().updateMeasurementsChangedCallback(
        [self](const services::MeasurementService::MeasurementListData& data) {
            if (!self) return;
            // The right panel may not exist yet; the update is then dropped and the next list
            // change brings it up to date.
            if (StandaloneRightPanel* right = self->window.rightPanel()) right->updateMeasurements(data);
        });
}

void StandaloneAppController::restoreAllMeasurements()
{
    services::MeasurementService::instance().restoreAllMeasurements();
}

void StandaloneAppController::restorePersistentSegmentations()
{
    QList<services::SegmentationService::PersistentSegmentationDisplaySetInput> inputs;
    for (const services::models::StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const services::models::DisplaySet& displaySet : group.displaySets) {
            // Series without a uid cannot be matched to stored segmentations, so they are skipped;
            // each remaining series is paired with its study uid.
            if (displaySet.seriesInstanceUid.isEmpty()) continue;
            inputs.append({group.studyInstanceUid, displaySet.seriesInstanceUid});
        }
    }
    // The service reports how many it restored, and only that count is logged.
    const int count = services::SegmentationService::instance().restorePersistentSegmentations(inputs);
    qInfo().noquote() << "单机控制器分割壳恢复完成" << "restoredCount=" << count;
}

::standalone::services::models::MeasurementInstanceData
StandaloneAppController::buildMeasurementInstanceData(const QString& imageId) const
{
    ::standalone::services::models::MeasurementInstanceData data;
    // An empty id returns the default record, whose instanceNumber is then not adjusted by the
    // fallback below.
    if (imageId.isEmpty()) return data;

    // position is the image's 1-based place in the first display set that contains it, in library
    // order; it stays 0 if no display set does.
    int position = 0;
    bool found = false;
    for (const services::models::StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const services::models::DisplaySet& displaySet : group.displaySets) {
            const qsizetype index = displaySet.imageIds.indexOf(imageId);
            if (index < 0) continue;
            bool ok = false;
            // The library keeps the series number as text; text that does not parse in base 10,
            // such as "A1", gives 0.
            const int number = displaySet.seriesNumber.toInt(&ok, 10);
            data.seriesNumber = ok ? number : 0;
            data.seriesDescription = displaySet.seriesDescription;
            data.modality = displaySet.modality;
            position = static_cast<int>(index) + 1;
            found = true;
            break;
        }
        if (found) break;
    }

    const data::dicom::MetaData& registry = services::MetaDataService::instance().metaData();
    // Metadata values take precedence over the library ones where they exist and are non-empty; a
    // numeric series number of 7.5 becomes 8.
    if (const auto series = data::dicom::getGeneralSeriesModuleMetadata(registry, imageId)) {
        if (series->seriesNumber) data.seriesNumber = roundHalfAwayFromZero(*series->seriesNumber);
        if (series->seriesDescription && !series->seriesDescription->isEmpty())
            data.seriesDescription = *series->seriesDescription;
        if (series->modality && !series->modality->isEmpty()) data.modality = *series->modality;
        if (series->seriesDate && !series->seriesDate->isEmpty()) data.seriesDate = *series->seriesDate;
    }
    if (const auto image = generalImageModuleForImageId(registry, imageId)) {
        if (image->instanceNumber) data.instanceNumber = roundHalfAwayFromZero(*image->instanceNumber);
    }
    // If the metadata has no instance number or one below 1, the place in the series is used: the
    // third image of its series gives 3.
    if (data.instanceNumber < 1) data.instanceNumber = position;
    return data;
}

std::pair<QString, QString> StandaloneAppController::resolveStudySeriesForImageId(const QString& imageId) const
{
    // The first display set in library order that holds the image wins; an empty pair means it was
    // not found.
    if (imageId.isEmpty()) return {};
    for (const services::models::StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const services::models::DisplaySet& displaySet : group.displaySets) {
            if (displaySet.imageIds.contains(imageId)) return {group.studyInstanceUid, displaySet.seriesInstanceUid};
        }
    }
    return {};
}

} // namespace app::standalone::controllers

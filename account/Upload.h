#pragma once
// Moving a recording to the service: the download record, its epoch batches, the
// closing call and the workouts; and the epochs the service already holds for a user.
#include <cstdint>
#include <string>

#include "account/Session.h"
#include "common/VbDate.h"

class EPOCH {
public:
    // "CountEpochs": the number the service holds in the span; 0 when it answers none.
    static int32_t CountEpochs(const std::string& Token, int32_t UserID, const VbDate& Start, const VbDate& End);
    // "DeleteEpochs"; the answer is not read.
    static void DeleteEpochs(const std::string& Token, int32_t UserID, const VbDate& Start, const VbDate& End);
    // "LastEpoch": the date and time of the user's last stored epoch; 1 January 1980
    // when the service answers none.
    static VbDate LastEpoch(const Session& session, int32_t UserID);
};

class Download {
public:
    // "CreateDownload": the new download's id. The texts are sent as the caller made them.
    // A refusal (fault, error status, no answer, or id 0) raises VbError 440: nothing may
    // be uploaded under a download the service did not create.
    static int32_t CreateDownload(const std::string& Token, const std::string& SerialNumber, int32_t UserID,
                                  const std::string& DateDownloaded, int32_t DownloadSize,
                                  const std::string& StartDate, const std::string& CyclePeriod,
                                  const std::string& CurrentMemoryAddress, const std::string& BatteryLifeRemaining,
                                  const std::string& Mode, const std::string& SleepProcess);
    // "UploadData": one batch of epoch lines (CR LF line ends kept). Raises VbError 440
    // unless the service answered with an "UploadDataResponse": the batch counts as sent
    // only when the service took it.
    static void UploadData(const std::string& Token, int32_t DownloadID, const std::string& Data);
    // "UploadFinished"; raises VbError 440 on a refusal, like UploadData.
    static void UploadFinished(const std::string& Token, int32_t DownloadID);
};

class Workout {
public:
    // "CreateWorkout": the times go to the minute; the answer is not read.
    static void CreateWorkout(const std::string& Token, int32_t DownloadID, const VbDate& WorkoutStartTime,
                              const VbDate& WorkoutStopTime);
};

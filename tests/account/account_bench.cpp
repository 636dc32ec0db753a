// The two largest messages of the service: an UploadData envelope of 500 epoch lines,
// and reading a RetrieveUsers answer of 1,000 users into the list.
#include <benchmark/benchmark.h>

#include "account/SoapMessage.h"
#include "account/Users.h"
#include "platform/Config.h"

namespace {

std::string Batch() {
    std::string batch;
    for (int k = 0; k < 500; ++k)
        batch += "6/1/2009 " + std::to_string(8 + k / 60) + ":" + std::to_string(k % 60) + "," + std::to_string(k * 7) +
                 ",12,1.532,0.0214,0,0,0,0,88,0,1.1034,0\r\n";
    return batch;
}

void BM_UploadDataEnvelope500Epochs(benchmark::State& state) {
    platform::Config::SetForTesting("ServiceNamespace", "http://www.movanta.example/");
    const std::string batch = Batch();
    const std::string token = "0123456789abcdef0123456789abcdef";
    for (auto _ : state) {
        WebRequest::SoapRequest r("UploadData");
        r.Text("Token", token).Long("DownloadID", 123456).Text("Data", batch);
        std::string envelope = r.Envelope();
        benchmark::DoNotOptimize(envelope);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(batch.size()));
}
BENCHMARK(BM_UploadDataEnvelope500Epochs)->Unit(benchmark::kMicrosecond);

std::string UsersAnswer() {
    std::string users;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = std::to_string(100000 + i);
        users += "<User><UserID>" + id + "</UserID><AccountID>57</AccountID><LastName>HIPAA</LastName>"
                 "<FirstName>HIPAA</FirstName><DateOfBirth>1970-01-05T00:00:00</DateOfBirth><Weight>150.5</Weight>"
                 "<Height>66</Height><Sex>F</Sex><Race>Caucasian</Race><BMI>24.3</BMI><BMR>1450.25</BMR>"
                 "<InCaseOfEmergency>5551234567</InCaseOfEmergency><HIPAAID>P" + id + "</HIPAAID></User>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><RetrieveUsersResponse "
           "xmlns=\"http://www.movanta.example/\"><RetrieveUsersResult>" +
           users + "</RetrieveUsersResult></RetrieveUsersResponse></soap:Body></soap:Envelope>";
}

// The reading half of Users.LoadUsers: parse, select, one User per element. The answer
// is parsed in place, as the transport hands it over; the copy that gives every round a
// fresh text stands for the network and is not timed.
void BM_ReadRetrieveUsers1000(benchmark::State& state) {
    const std::string answer = UsersAnswer();
    for (auto _ : state) {
        state.PauseTiming();
        std::string received = answer;
        state.ResumeTiming();
        WebRequest::SoapResponse doc(std::move(received));
        std::vector<User> list;
        doc.Select("RetrieveUsersResponse/RetrieveUsersResult").ForEachChildElement([&](const WebRequest::XmlElement& e) {
            User u;
            u.LoadUser(e);
            list.push_back(std::move(u));
        });
        if (list.size() != 1000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_ReadRetrieveUsers1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

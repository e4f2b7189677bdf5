// The I1 (insured person query) request that the relay benchmarks send
// through `invoke`: the transaction document and the invoke request (GBK).
#pragma once

#include <string>

#include "common/text.h"

namespace vorla::bench {

inline std::string i1_document() {
    return gbk(
        R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><VER>01.01</VER><APP>I1</APP><WorkDate>20240131</WorkDate>)"
        "<Reserve></Reserve><ErrCode></ErrCode><ErrDetail></ErrDetail></HEAD><MSG><HEAD><YLJGDM>10010001</YLJGDM>"
        "<DKLX>1</DKLX><SBKID>110100D15600000500A1B2C3D4</SBKID><SBKH>A00012345</SBKH><FKRQ>20200101</FKRQ>"
        "<SFZH>110101199001011234</SFZH><RYXM>张三</RYXM><JYRQ>20240131</JYRQ><MZZYBZ>0</MZZYBZ><ZXBXBZ>0</ZXBXBZ>"
        "<ZHCXBZ>1</ZHCXBZ></HEAD></MSG></DATA>");
}

inline std::string i1_invoke_request(const std::string& document) {
    return "{functionname:'bizbuss',params:{hid:'10010001',biztype:'I1',ip:'10.1.1.1',indata:'" + document + "'}}";
}

}  // namespace vorla::bench

# The server's classes with the resource id of each registration script, in object-map order;
# their CLSIDs are the coclasses of idl/VoskProcPayroll.idl.
set(VOSK_PROCPAYROLL_MAPPED
  101 PayrollProcess
  102 StartPayroll
  103 PaycheckCalc
  104 SubmitPayroll
  105 PayrollFinish
  106 ProcessBatches
  107 GenTaxLiab
  108 GenTaxDep
  109 GenAgencyChks
  110 GenBilling
  111 GenLaborDist
  112 GenWorkersComp
  113 GenTransfers
  114 AssignChkNbrs
  115 CalcAccruals
  116 GenAchTrans
  117 CalcGL
  118 DeleteProcess
  119 Precalc
  120 PostCalc
  121 ProcessBatch
  122 TaxUpdateTasks
  123 QtrProcess
  124 QtrTask
  125 QtrPrint
  126 NewHire
  127 UpdateYtd
  128 RecalcTaxables
  129 QtrMagMedia
  130 QtrWageIL
  131 QWageDetail
  132 TaxFormW2
  133 EFTDebit
  134 QtrWageMA
  135 QtrWageIN
  136 QtrWageKY
  137 QtrWageTN
  138 QtrWageMO
  139 QtrWageMI
  140 QtrWageMS
  141 QtrWageMN
  142 QtrWageAL
  143 QtrWageWI
  144 QtrWageIA
  145 QtrWageLA
  146 QtrWageKS
  147 QtrWageOK
  148 QtrWageAR
  149 QtrWageFL
  150 QtrWageSC
  151 QtrWageWV
  152 QtrWageNC
  153 QtrWageMD
  154 QtrWageDC
  155 QtrWageDE
  156 QtrWageCT
  157 QtrWageRI
  158 QtrWagePA
  159 QtrWageVT
  160 QtrWageNH
  161 QtrWageME
  162 QtrWageND
  163 QtrWageSD
  164 QtrWageNE
  165 QtrWageWY
  166 QtrWageMT
  167 QtrWageID
  168 QtrWageCO
  169 QtrWageUT
  170 QtrWageAZ
  171 QtrWageNM
  172 QtrWageAK
  173 QtrWageHI
  174 QtrWageWA
  175 QtrWageOR
  176 QtrWageCA
  177 QtrWageNV
  178 QtrWageTX
  179 QtrWageGA
  180 QtrWageVA
  181 QtrWageOH
  182 QtrWageNY
  183 QtrWageNJ
  184 MMRef
  185 TipAllocation
  186 PreProcessVerify
  187 PostProcessVerify
  188 TaxFormW3
  189 TaxForm1096
  190 Calc1099
  191 CalcW2
  192 PrintW2
  193 Print1099
  194 FilingDispatch
  195 CreateAch
  196 QtrWagePR
  197 EFile
  198 SQLProcessingObjects
  199 ProcessPrecalcBatches
  200 SnapshotAccruals
)
# Scripts the resources carry for classes the server does not make: no object-map row replays
# them, so they are never registered. Resource id, name, CLSID.
set(VOSK_PROCPAYROLL_ORPHANS
  201 TaxForm1099M A3C51E70-2B6D-4E8F-9A14-6D2F0C8B7201
  202 TaxForm1099R A3C51E70-2B6D-4E8F-9A14-6D2F0C8B7202
  203 TaxForm1099MagMedia A3C51E70-2B6D-4E8F-9A14-6D2F0C8B7203
  204 TaxForm1099RMagMedia A3C51E70-2B6D-4E8F-9A14-6D2F0C8B7204
)

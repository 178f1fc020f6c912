/* The model library's exports: its entry points and data, and nothing else. Linked as an input
   file, a linker script, so that no option carries its path. */
VERSION {
  {
    global:
      Factory;
      PropertyInfo;
      INLETMIXERFactory;
      INLETMIXERPropertyInfo;
      PROPS_TARVO3Factory;
      PROPS_TARVO3PropertyInfo;
      FIRECALCSFactory;
      FIRECALCSPropertyInfo;
      _Compatibility;
      _CompatibilityINLETMIXER;
      _CompatibilityPROPS_TARVO3;
      _CompatibilityFIRECALCS;
      _JacData;
      _JacDataINLETMIXER;
      _JacDataPROPS_TARVO3;
      _JacDataFIRECALCS;
    local:
      *;
  };
}


'-------------------------------------------------------------------------------
' Script Empty - empties a dynamic Tarvo3 and fills with Nitrogen or Air
'-------------------------------------------------------------------------------
'
' Runs on the block it belongs to. Inputs (optional):
'   1: temperature of the inert gas in C (default 20)
'   2: pressure of the inert gas in bar (default 1.01325)
'
Option Explicit

Dim R, P, Rho, T, V
Dim Trv3, Tarvo3
Dim comps, comp, Inert
Dim X, i, j
Dim lc, pc, stream, block
Dim Valid

' Ambient conditions
If Inputs.Count = 2 Then
  T = Inputs(1)
  P = Inputs(2)
ElseIf Inputs.Count = 1 Then
  T = Inputs(1)
  P = 1.01325
Else
  T = 20
  P = 1.01325
End If

' The block this script belongs to
Tarvo3 = Name
Set Trv3 = Parent.Blocks(Tarvo3)
' To use this as a flowsheet script, set the block name explicitly
' and take the block from the flowsheet's blocks, for example:
'   Tarvo3 = "Trv3NAME"
'   Set Trv3 = application.simulation.flowsheet.blocks(Tarvo3)

Trv3.UpdateVariables
application.msg " "
application.msg "Running empty Tarvo3 script for block " & Tarvo3

' The inert component: the first of Nitrogen, N2 or Air in the component list
Valid = True
Inert = ""
Set comps = Trv3.ComponentList.Components
For Each comp In comps
  If Inert = "" Then
    If UCase(comp.Name) = "NITROGEN" Or UCase(comp.Name) = "N2" Or UCase(comp.Name) = "AIR" Then
      Inert = comp.Name
    End If
  End If
Next

If Inert = "" Then
  application.msg "Error - Nitrogen or Air is not defined as a component in the simulation"
  application.msg "        Please add Nitrogen or Air to the componentlist used for this Tarvo3"
  MsgBox "Nitrogen or Air is not defined as a component in the simulation" & Chr(13) & Chr(10) & _
         "Please add Nitrogen or Air to the componentlist used for this Tarvo3", _
         vbExclamation, "Empty Tarvo3 script error"
  Valid = False
End If

If Valid Then
  If Trv3.Mode.Value <> "Dynamic" Then
    application.msg "Error - Tarvo3 is instantaneous"
    application.msg "        Please change your Corvane simulation to specify either a vertical or horizontal vessel and re-export"
    MsgBox "Tarvo3 is instantaneous" & Chr(13) & Chr(10) & _
           "Please change your Corvane simulation to specify either a vertical or horizontal vessel and re-export", _
           vbExclamation, "Empty Tarvo3 script error"
    Valid = False
  End If
End If

If Valid Then
  application.msg "Setting Tarvo3 contents to " & Inert & " at " & T & " C and " & P & " bar"
  application.simulation.DisableIncrementalUpdate

  ' Vapour molar density of the inert gas (ideal gas, R in bar m3/kmol/K)
  R = 0.0831447
  Rho = P / R / (T + 273.15)
  V = Trv3.V.Value

  ' Component holdups: the vessel full of inert gas
  For Each comp In comps
    If comp.Name = Inert Then
      Trv3.MC(comp.Name).Value = V * Rho
    Else
      Trv3.MC(comp.Name).Value = 0
    End If
  Next

  ' Initial values of the vessel and its outlets
  Trv3.T.Value = T
  Trv3.P.Value = P
  For Each stream In Array("Out_V", "Out_L1", "Out_L2")
    Trv3.Ports(stream).T.Value = T
    Trv3.Ports(stream).F.Value = 0
    Trv3.Ports(stream).P.Value = P
  Next
  Trv3.FIN.Value = 0
  Trv3.PIN.Value = P
  Trv3.QENV.Value = 0
  Trv3.LEVEL.Value = 0
  Trv3.VL.Value = 0
  Trv3.VV.Value = V
  Trv3.PDROP.Value = 0
  Trv3.MV.Value = V * Rho
  Trv3.ML.Value = 0
  Trv3.M.Value = V * Rho
  Trv3.VF.Value = 1
  Trv3.LF.Value = 0
  Trv3.RHOV.Value = Rho

  ' Compositions
  For Each comp In comps
    If comp.Name = Inert Then
      X = 1
      Trv3.Z(comp.Name).Value = 1
      Trv3.Y(comp.Name).Value = 1
      Trv3.X(comp.Name).Value = 0.001
      Trv3.X1(comp.Name).Value = 0.001
      Trv3.X2(comp.Name).Value = 0.001
    Else
      X = 0
      Trv3.Z(comp.Name).Value = 0
      Trv3.Y(comp.Name).Value = 0
      Trv3.X(comp.Name).Value = 0
      Trv3.X1(comp.Name).Value = 0
      Trv3.X2(comp.Name).Value = 0
    End If
  Next

  ' The dynamic flash submodel
  For Each comp In comps
    If comp.Name = Inert Then
      Trv3.PTARVO3_DYN(1).Z(comp.Name).Value = 1
      Trv3.PTARVO3_DYN(1).K1(comp.Name).Value = 1000
      Trv3.PTARVO3_DYN(1).K2(comp.Name).Value = 1000
    Else
      Trv3.PTARVO3_DYN(1).Z(comp.Name).Value = 0
    End If
  Next
  Trv3.PTARVO3_DYN(1).VF.Value = 1
  Trv3.PTARVO3_DYN(1).LF1.Value = 0
  Trv3.PTARVO3_DYN(1).LF2.Value = 0
  Trv3.PTARVO3_DYN(1).VFACTOR.Value = 0
  Trv3.PTARVO3_DYN(1).L1FACTOR.Value = 0.999
  Trv3.PTARVO3_DYN(1).L2FACTOR.Value = 0.999
  Trv3.PTARVO3_DYN(1).MWL1.Value = 28.013
  Trv3.PTARVO3_DYN(1).MWL2.Value = 28.013

  ' The second liquid and the levels
  Trv3.VL1.Value = 0
  Trv3.VL2.Value = 0
  Trv3.LF1.Value = 0
  Trv3.LF2.Value = 0
  Trv3.ML1.Value = 0
  Trv3.ML2.Value = 0
  Trv3.LEVEL_L2.Value = 0

  ' Level controllers on this vessel start from a zero output
  For Each stream In application.simulation.flowsheet.streams
    If stream.IsControlSignal Then
      If UCase(stream.InputVariable.Name) = UCase(Trv3.Path & ".Level") Then
        Set block = stream.OutputPort.Block
        application.msg "Setting initial output to 0 for level controller " & block.Name
        block.OPMan.Value = 0
      ElseIf UCase(stream.InputVariable.Name) = UCase(Trv3.Path & ".Level_L2") Then
        Set block = stream.OutputPort.Block
        application.msg "Setting initial output to 0 for liquid 2 level controller " & block.Name
        block.OPMan.Value = 0
      End If
    End If
  Next

  ' Specifications for the initialisation run
  Trv3.E.Spec = "Free"
  Trv3.T.Spec = "Initial"
  Trv3.MC(Inert).Spec = "Free"
  Trv3.P.Spec = "Initial"
  application.simulation.EnableIncrementalUpdate

  application.simulation.RunMode = "Initialization"
  application.simulation.Run True

  ' Restore the specifications
  Trv3.E.Spec = "Initial"
  Trv3.T.Spec = "Free"
  Trv3.MC(Inert).Spec = "Initial"
  Trv3.P.Spec = "Free"
  application.msg "Empty Tarvo3 script completed"
End If
